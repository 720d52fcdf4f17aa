// The command transport's bounded parse and admission, and the event bus's addressing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "events/event_forms.hpp"
#include "main/commands/command_args.hpp"
#include "permissions.hpp"
#include "platform/bounded_json.hpp"
#include "platform/bridge.hpp"
#include "platform/core/call_message.hpp"
#include "platform/core/event_bus.hpp"
#include "platform/core/update_forms.hpp"
#include "platform/dialogs.hpp"
#include "platform/update_services.hpp"

namespace {

using nlohmann::json;
using platform::AdmittedCall;
using platform::Caller;
using platform::RefusedCall;

// Built once from the program's own permissions and shared unchanged, so the verdicts below are
// those of the real rules and move when the permissions do.
const platform::Admission kThisBuild{config::permissions()};
// Pages that are their window's top-level document.
const Caller kLocalPage{"welcome", "app://localhost", 1, {}, "app://localhost"};
// The fields are the window label, the page's origin, its document number, its token and the
// origin of the window's top document. The token stays empty here because the call's body brings
// it.
const Caller kForeignPage{"main", "https://elsewhere.example", 1, {}, "https://elsewhere.example"};
// A foreign site in the "translate" window, where it may send and hear certain events but run no
// program command such as show_main.
const Caller kForeignSite{"translate", "https://site.example", 1, {}, "https://site.example"};

// The depth of the result is the count of arrays plus that of the inner text: nested(2, "{}") is
// [[{}]], three levels.
std::string nested(int depth, std::string_view inner = "0") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The arguments are pasted in as they are, without parsing, so a test can pass text with a
// repeated key. The outer object adds one level of nesting to theirs.
std::string call_body(std::string_view command, std::string_view args_json) {
  return "{\"cmd\":\"" + std::string(command) +
         "\",\"token\":\"t1\",\"args\":" + std::string(args_json) + "}";
}

TEST(BoundedJson, NestingIsCountedOutsideStringsOnly) {
  struct Case {
    std::string text;
    int depth;
  };
  // Brackets inside a string do not count, so the scan has to know where strings end. An escaped
  // quote keeps the string open, while an escaped backslash does not: in ["\\", [[]]] the string
  // closes after it and the depth is 3.
  const std::vector<Case> cases = {
      {"0", 0},
      {"[]", 1},
      {R"({"a":[{"b":[]}]})", 4},
      {R"(["[[[[", "]]"])", 1},
      {R"(["\"[[[", {}])", 2},
      {R"(["\\", [[]]])", 3},
      {nested(64), 64},
      {nested(65), 65},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::json_nesting_depth(c.text), c.depth) << c.text;
}

TEST(BoundedJson, LimitsAtTheirEdges) {
  // The text is 129 bytes, far below the cap of 1000, so only the depth limit can decide here: 64
  // levels pass and 65 do not.
  EXPECT_TRUE(std::holds_alternative<json>(platform::parse_bounded_json(nested(64), 1000)));
  EXPECT_EQ(std::get<platform::JsonLimit>(platform::parse_bounded_json(nested(65), 1000)),
            platform::JsonLimit::TooDeep);
  // The two quotes count towards the size: 98 characters and 2 quotes make 100 bytes, which pass a
  // cap of 100 and fail one of 99.
  const std::string text = "\"" + std::string(98, 'x') + "\"";  // 100 bytes
  EXPECT_TRUE(std::holds_alternative<json>(platform::parse_bounded_json(text, 100)));
  EXPECT_EQ(std::get<platform::JsonLimit>(platform::parse_bounded_json(text, 99)),
            platform::JsonLimit::TooLarge);
  EXPECT_EQ(std::get<platform::JsonLimit>(platform::parse_bounded_json("[1,", 100)),
            platform::JsonLimit::Malformed);
  EXPECT_TRUE(platform::is_bounded_json(nested(64), 1000));
  EXPECT_FALSE(platform::is_bounded_json(nested(65), 1000));
  // A complete value followed by anything but white space is refused, not read up to where it
  // ends.
  EXPECT_FALSE(platform::is_bounded_json("{\"a\":1} x", 1000));
}

TEST(BoundedJson, StringsAreAcceptedExactlyAsTheParserAcceptsThem) {
  const std::string picture = "\"data:image/png;base64," + std::string(3000, 'A') + "+/==\"";
  // The rows mix valid strings with a stray quote, a raw control byte, a raw tab, a byte that is
  // not UTF-8, an unknown escape and missing end quotes. No verdict is written down, since
  // json::accept gives it for each row.
  for (const std::string& text :
       {std::string("\"\""), std::string("\"plain text\""), picture, std::string("\"a\\\"b\""),
        std::string("\"a\"b\""), std::string("\""), std::string("\"\x01\""),
        std::string("\"tab\there\""), std::string("\"\xc3\xa9\""), std::string("\"\xff\""),
        std::string("\"\\u00e9\""), std::string("\"\\x\""), std::string("\"a\\\""),
        std::string("\"\x7f\"")}) {
    EXPECT_EQ(platform::is_bounded_json(text, 1 << 20), json::accept(text)) << text;
  }
  // A valid string is still held to the size cap: one byte too few and it is refused.
  EXPECT_FALSE(platform::is_bounded_json(picture, picture.size() - 1));
}

// Long strings take a quicker way through the parse; what comes out must be what the plain parser
// makes of the same text, or that it refuses it.
TEST(BoundedJson, LongStringsComeOutAsTheParserReadsThem) {
  // Each string has a character of its own, so a value that ended up under the wrong key or in the
  // wrong place would show in the comparison.
  const std::string a(5000, 'A'), b(6000, 'b'), c(4097, '+');
  // With this handler dump() writes U+FFFD for invalid UTF-8 where it would otherwise throw, which
  // gives compact_json a reference for every value.
  constexpr auto kReplace = json::error_handler_t::replace;
  const auto q = [](const std::string& text) { return "\"" + text + "\""; };
  // The long strings stand as the whole text, as values, as a key and as array elements, with
  // white space around them and escapes within them, because each place has its own rule for what
  // may follow the string.
  const std::vector<std::string> texts = {
      q(a),
      "{\"a\":" + q(a) + ",\"s\":\"x\",\"c\":[" + q(b) + ",\"y\",{\"d\":" + q(c) + "}]}",
      "{" + q(a) + ":" + q(b) + "}",
      "{\"k\" \t\n: " + q(a) + " }",
      "[ " + q(a) + " ,\n" + q(b) + "\t]",
      q(a + "\\u00e9" + b),
      q(a + "\xc3\xa9"),
      q(a + "\\\"" + b),
      q(std::string(4096, 'x')),
      // Refused by the parser, so by this reader too.
      "[" + q(a) + " : 1]",
      "{\"a\":" + q(a) + " \"b\"}",
      "[" + q(a) + "] x",
      "[\"" + a,
      q(a + "\x01"),
      q(a + "\\"),
  };
  for (const auto& text : texts) {
    // The last 20 characters are cut without a length check, so each row has to be at least that
    // long; a shorter one would make substr throw.
    SCOPED_TRACE(text.substr(0, 40) + " ... " + text.substr(text.size() - 20));
    // Without exceptions a refusal comes back as a discarded value, so the reference parser
    // decides in the same pass which rows must fail.
    const json expected = json::parse(text, nullptr, /*allow_exceptions=*/false);
    const auto parsed = platform::parse_bounded_json(text, 1 << 20);
    if (expected.is_discarded()) {
      ASSERT_TRUE(std::holds_alternative<platform::JsonLimit>(parsed));
      // The reason has to be Malformed: the rows are far below the cap of 1 << 20 bytes and only a
      // few levels deep, so neither other limit applies.
      EXPECT_EQ(std::get<platform::JsonLimit>(parsed), platform::JsonLimit::Malformed);
    } else {
      ASSERT_TRUE(std::holds_alternative<json>(parsed));
      EXPECT_EQ(std::get<json>(parsed), expected);
      // The writer is held to dump() byte for byte: no indentation, and characters outside ASCII
      // left as they are.
      EXPECT_EQ(platform::compact_json(expected), expected.dump(-1, ' ', false, kReplace));
    }
  }
  // What the writer makes of values no page text gives: invalid UTF-8 is replaced as dump() does.
  const json written = {
      {"bad", a + "\xff"}, {"n", {1, -2, 2.5, nullptr, true}}, {"", json::object()}};
  // The long string with a bad last byte shares the object with numbers, null, a boolean and an
  // empty key, so one comparison covers them all.
  EXPECT_EQ(platform::compact_json(written), written.dump(-1, ' ', false, kReplace));
  // The plain parser accepts a repeated key and keeps one of the values, so this case cannot stand
  // in the table above, where that parser is the reference.
  EXPECT_EQ(std::get<platform::JsonLimit>(
                platform::parse_bounded_json("{\"a\":" + q(a) + ",\"a\":" + q(b) + "}", 1 << 20)),
            platform::JsonLimit::DuplicateKey);
}

TEST(CallTransport, HostileBodiesAreRefusedBeforeAnythingIsWrittenAgain) {
  struct Case {
    const char* name;
    std::string body;
    Caller caller;
    // 400 is for a body that cannot be read as a call, 403 for a well-formed call that the caller
    // may not make.
    int status;
    // What the page reads; "" when it may read nothing.
    std::string reason;
  };
  // A reader or writer that recursed once for each level could run out of stack on this body. The
  // foreign row expects 400 and not 413, so the body is also within the foreign cap and the depth
  // alone refuses it.
  const std::string deep = call_body("check_valid_installed", nested(200000));
  const std::string kTooDeep = "nesting deeper than 64";
  const std::string kMalformed = "malformed call";
  // In the row "body 65 deep" 63 arrays round an object make 64 levels, and the call's own object
  // makes 65, one more than allowed.
  const std::vector<Case> cases = {
      {"200,000 deep, foreign", deep, kForeignPage, 400, ""},
      {"200,000 deep, local", deep, kLocalPage, 400, kTooDeep},
      {"body 65 deep", call_body("check_valid_installed", nested(63, "{}")), kLocalPage, 400,
       kTooDeep},
      {"not JSON", "{\"cmd\":", kLocalPage, 400, kMalformed},
      {"no command", R"({"args":{}})", kLocalPage, 400, kMalformed},
      {"command not text", R"({"cmd":5})", kLocalPage, 400, kMalformed},
      {"token not text", R"({"cmd":"show_main","token":5})", kLocalPage, 400, kMalformed},
      {"long command", call_body(std::string(300, 'a'), "{}"), kLocalPage, 400, kMalformed},
      {"not a command, grant's page", call_body("no_such", "{}"), kLocalPage, 403,
       "command no_such not found"},
      {"foreign command", call_body("show_main", "{}"), kForeignPage, 403, ""},
      {"not a command, foreign", call_body("no_such", "{}"), kForeignPage, 403, ""},
      {"foreign page in a window without its rule", call_body("plugin:event|emit", "{}"),
       Caller{"mini", "https://site.example", 1, {}, "https://site.example"}, 403, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = platform::parse_and_admit(kThisBuild, c.caller, c.body);
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(outcome));
    const auto& refused = std::get<RefusedCall>(outcome);
    EXPECT_EQ(refused.status, c.status);
    // The reason is compared only when the page may read it; for the other rows it matters just
    // that readable is false.
    EXPECT_EQ(refused.readable, !c.reason.empty());
    if (refused.readable) {
      EXPECT_EQ(refused.reason, c.reason);
    }
  }
}

// A foreign page's body costs no more than its largest event: a request of the page translator
// with the whole text of a long page in one batch.
TEST(CallTransport, BodyCapsFollowWhoCalls) {
  // The frame has the service's own origin, but a foreign site is the top document. The full cap
  // needs both to be the service's, so this caller gets the smaller one.
  const Caller service_frame_in_site{
      "translate", build_settings::kWebOrigin, 1, {}, "https://site.example"};
  struct Case {
    const char* name;
    Caller caller;
    // 0 means that the caller may send no body at all.
    std::size_t cap;
  };
  // The last three rows end at 0: a site in a window where it has no rule, a sandboxed frame,
  // whose origin browsers write as "null", and a page whose top document is unknown. The service's
  // own origin does not help in that last case.
  const Case cases[] = {
      {"local page", kLocalPage, platform::kMaxCallBody},
      {"service page",
       Caller{"main", build_settings::kWebOrigin, 1, {}, build_settings::kWebOrigin},
       platform::kMaxCallBody},
      {"site in translate", kForeignSite, platform::kMaxEventsOnlyBody},
      {"site in main", kForeignPage, platform::kMaxEventsOnlyBody},
      {"service frame in a site", service_frame_in_site, platform::kMaxEventsOnlyBody},
      {"site in popup", Caller{"popup", "https://site.example", 1, {}, "https://site.example"}, 0},
      {"sandboxed frame", Caller{"main", "null", 1, {}, build_settings::kWebOrigin}, 0},
      {"top document not known", Caller{"main", build_settings::kWebOrigin, 1, {}, ""}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::call_body_cap(kThisBuild, c.caller), c.cap) << c.name;

  // At the foreign cap a translator's request is carried; a byte more and it is refused unparsed,
  // without a reason the site could read. A grant's page may send it.
  const std::string prefix =
      R"({"cmd":"plugin:event|emit","token":"t1","args":{"event":"onWebsiteTranslationRequest",)"
      R"("payload":{"url":"https://api.test/t","id":"r1","data":")";
  const std::string suffix = R"("}}})";
  // The size asked for must be at least that of the prefix and suffix together; the subtraction is
  // unsigned and would wrap round to a huge length.
  const auto request_of_size = [&](std::size_t size) {
    return prefix + std::string(size - prefix.size() - suffix.size(), 'x') + suffix;
  };
  const std::string at_cap = request_of_size(platform::kMaxEventsOnlyBody);
  EXPECT_TRUE(std::holds_alternative<AdmittedCall>(
      platform::parse_and_admit(kThisBuild, kForeignSite, at_cap)));
  // One x more than at_cap and otherwise the same text, so only the size can explain the different
  // outcome.
  const std::string over = request_of_size(platform::kMaxEventsOnlyBody + 1);
  const auto refused = platform::parse_and_admit(kThisBuild, kForeignSite, over);
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(refused));
  EXPECT_EQ(std::get<RefusedCall>(refused).status, 413);
  EXPECT_FALSE(std::get<RefusedCall>(refused).readable);
  // The very body refused above passes for a local page, which shows that the refusal came from
  // the foreign cap and not from the content.
  EXPECT_TRUE(std::holds_alternative<AdmittedCall>(
      platform::parse_and_admit(kThisBuild, kLocalPage, over)));
}

// The page API refuses a call over its document's limits before sending it, from a table made
// per window; it must say for every top-level document what the transport itself would allow.
TEST(CallTransport, APageIsToldTheLimitsTheTransportHoldsItTo) {
  // The configured origin goes through parsing and writing first, because the table's keys are
  // compared as text and the setting may be spelled differently, for instance with a default port.
  const std::string service =
      platform::serialized_origin(*platform::parse_origin(build_settings::kWebOrigin));
  const std::string foreign = "https://site.example";
  for (const char* label : {"main", "translate", "original", "popup", "welcome", "mini"}) {
    // The table has an entry in "origins" for each origin with limits of its own and one under
    // "other" for the rest. An entry is a pair: the largest body, then the bytes allowed in
    // flight.
    const json limits = platform::page_call_limits(kThisBuild, label);
    for (const std::string& origin : {std::string("app://localhost"), service, foreign}) {
      const Caller top{label, origin, 1, {}, origin};
      // The contains() check has to come first: operator[] on a const json must not be asked for a
      // key that is not there.
      const json& pair =
          limits["origins"].contains(origin) ? limits["origins"][origin] : limits["other"];
      const std::size_t cap = platform::call_body_cap(kThisBuild, top);
      EXPECT_EQ(pair[0].get<std::size_t>(), cap) << label << " " << origin;
      // The second number follows from the first: the full cap goes with the grant's allowance, 0
      // with 0, and the cap in between with the events-only allowance.
      const std::size_t in_flight = cap == platform::kMaxCallBody
                                        ? platform::kMaxGrantBodiesInFlight
                                    : cap == 0 ? 0
                                               : platform::kMaxEventsOnlyBodiesInFlight;
      EXPECT_EQ(pair[1].get<std::size_t>(), in_flight) << label << " " << origin;
    }
  }
  // A foreign site may send events in the website windows only.
  EXPECT_EQ(platform::page_call_limits(kThisBuild, "translate")["other"][0],
            platform::kMaxEventsOnlyBody);
  EXPECT_EQ(platform::page_call_limits(kThisBuild, "popup")["other"][0], 0);
}

// The table's origins are matched against `location.protocol + "//" + location.host`.
TEST(CallTransport, OriginsAreWrittenAsAPageLocationShowsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP://Example.COM:80", "http://example.com"},
      {"https://a.test:443", "https://a.test"},
      {"https://a.test:8443", "https://a.test:8443"},
      {"http://127.0.0.2:18080", "http://127.0.0.2:18080"},
      {"app://localhost", "app://localhost"},
  };
  // The result of parse_origin is used without a check, so each text in the table has to be one
  // that parses.
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(platform::serialized_origin(*platform::parse_origin(text)), shown) << text;
}

TEST(CallTransport, ARefusalTellsTheGrantsPagesWhichLimitWasPassed) {
  // 67108864 is kMaxCallBody written out (64 * 1024 * 1024), so a change of that cap has to be
  // made in this text too.
  EXPECT_EQ(platform::over_limit_reason(70000000, platform::kMaxCallBody),
            "body of 70000000 bytes is over the limit of 67108864");
  // No body is passed, only the caller, the status and a reason. Whether the page may read the
  // reason still depends on who it is, as the foreign caller below shows.
  const auto unread =
      platform::refuse_unread(kThisBuild, kLocalPage, 413, platform::over_limit_reason(9, 8));
  EXPECT_TRUE(unread.readable);
  EXPECT_EQ(unread.reason, "body of 9 bytes is over the limit of 8");
  EXPECT_FALSE(
      platform::refuse_unread(kThisBuild, kForeignSite, 413, platform::over_limit_reason(9, 8))
          .readable);
}

// A page of the grant learns a name it got wrong apart from a command it may not call.
TEST(CallTransport, UnknownCommandsAreToldApartFromRefusedOnes) {
  struct Case {
    std::string command;
    const char* verdict;
  };
  // Names are matched exactly: a capital or a space at the end makes show_main unknown. The "not
  // allowed" rows are names the transport knows but this page has no permission for.
  const std::vector<Case> cases = {
      {"no_such_command", "not found"},
      {"Show_main", "not found"},
      {"show_main ", "not found"},
      {"plugin:nowhere|x", "not found"},
      {"plugin:window|show", "not allowed"},
      {"plugin:theme|set_theme", "not allowed"},
      {"plugin:store|delete", "not allowed"},
      {"plugin:clipboard-manager|read_text", "not allowed"},
      {"plugin:webview|create_webview", "not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto outcome =
        platform::parse_and_admit(kThisBuild, kLocalPage, call_body(c.command, "{}"));
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(outcome));
    const auto& refused = std::get<RefusedCall>(outcome);
    EXPECT_TRUE(refused.readable);
    // The reason repeats the name just as it was sent, so the row with the space at the end shows
    // two spaces before "not found".
    EXPECT_EQ(refused.reason, "command " + c.command + " " + c.verdict);
    // A foreign page learns nothing about the name.
    EXPECT_FALSE(std::get<RefusedCall>(platform::parse_and_admit(kThisBuild, kForeignSite,
                                                                 call_body(c.command, "{}")))
                     .readable);
  }
}

TEST(CallTransport, TheBodyCapAtItsEdge) {
  // The body has no token, and the call is still admitted when its size fits.
  const std::string prefix = R"({"cmd":"show_main","args":{"pad":")";
  const std::string suffix = R"("}})";
  const std::string at_cap =
      prefix + std::string(platform::kMaxCallBody - prefix.size() - suffix.size(), 'x') + suffix;
  // Checks the sum above before it is relied on; a body off by one byte would test nothing at the
  // edge.
  ASSERT_EQ(at_cap.size(), platform::kMaxCallBody);
  EXPECT_TRUE(std::holds_alternative<AdmittedCall>(
      platform::parse_and_admit(kThisBuild, kLocalPage, at_cap)));
  // The same sum with one x more gives a body one byte over the cap.
  const std::string over =
      prefix + std::string(at_cap.size() - prefix.size() - suffix.size() + 1, 'x') + suffix;
  const auto outcome = platform::parse_and_admit(kThisBuild, kLocalPage, over);
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(outcome));
  EXPECT_EQ(std::get<RefusedCall>(outcome).status, 413);
}

TEST(CallTransport, AnAdmittedCallCarriesItsArgumentsAndThePagesToken) {
  // The payload's 62 arrays lie inside the args object and the call's own object, which makes 64
  // levels, the most that is allowed.
  const auto outcome = platform::parse_and_admit(
      kThisBuild, kLocalPage,
      call_body("plugin:event|emit", R"({"event":"onX","payload":)" + nested(62) + "}"));
  ASSERT_TRUE(std::holds_alternative<AdmittedCall>(outcome));
  const auto& call = std::get<AdmittedCall>(outcome);
  EXPECT_EQ(call.command, "plugin:event|emit");
  // kLocalPage has an empty token, so "t1" can only have come from the body, while the document
  // number below is the caller's own.
  EXPECT_EQ(call.caller.token, "t1");
  EXPECT_EQ(call.caller.document, 1u);
  EXPECT_EQ(call.args["event"], "onX");

  const auto bare = platform::parse_and_admit(kThisBuild, kLocalPage, R"({"cmd":"show_main"})");
  ASSERT_TRUE(std::holds_alternative<AdmittedCall>(bare));
  // A call without "args" reads as one with an empty object, so a command's decoder still gets
  // valid JSON.
  EXPECT_EQ(std::get<AdmittedCall>(bare).args_json(), "{}");
}

TEST(CallTransport, BusCallsAreDecidedOnTheEventAndTargetTheyCarry) {
  const Caller& translate = kForeignSite;
  struct Case {
    std::string command;
    std::string args;
    bool admitted;
  };
  // The rows come in pairs with the same command and opposite verdicts. Only the event differs in
  // the emit and listen pairs, and only the target in the emit_to pair, so the command name alone
  // cannot decide.
  const std::vector<Case> cases = {
      {"plugin:event|emit", R"({"event":"scroll","payload":{}})", true},
      {"plugin:event|emit", R"({"event":"onLoginChanged","payload":{}})", false},
      {"plugin:event|emit_to", R"({"event":"onWebsiteTitle","target":"main","payload":{}})", true},
      {"plugin:event|emit_to", R"({"event":"onWebsiteTitle","target":"mini","payload":{}})", false},
      {"plugin:event|listen", R"({"event":"onWebsiteTranslationResponse","handler":1})", true},
      {"plugin:event|listen", R"({"event":"onScreenCaptured","handler":1})", false},
      {"show_main", "{}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::holds_alternative<AdmittedCall>(
                  platform::parse_and_admit(kThisBuild, translate, call_body(c.command, c.args))),
              c.admitted)
        << c.command << " " << c.args;
}

// Every reader of a page's text refuses an object that gives a key twice, at any depth: a reader
// that kept one of the values would act on what another reader of the same text does not see.
// Each row reads a text that it accepts, then the same text with one key given twice.
TEST(PageInput, AKeyGivenTwiceIsRefusedByEveryDecoder) {
  struct Case {
    const char* decoder;
    std::string accepted;
    std::string repeated;
    // Tells whether the decoder accepted the text. The decoders return different types (a variant,
    // an optional, a result with ok()), and each row's lambda turns its own into a bool.
    std::function<bool(const std::string&)> reads;
  };
  const auto call_is_admitted = [](const std::string& body) {
    return std::holds_alternative<AdmittedCall>(
        platform::parse_and_admit(kThisBuild, kLocalPage, body));
  };
  const std::vector<Case> cases = {
      {"page JSON", R"({"a":{"b":1,"c":2}})", R"({"a":{"b":1,"b":2}})",
       [](const std::string& text) { return !platform::parse_page_json(text).is_discarded(); }},
      {"call body", call_body("show_main", R"({"a":1})"),
       R"({"cmd":"show_main","cmd":"terminate","args":{}})", call_is_admitted},
      {"call arguments", call_body("browser_open", R"({"url":"/a"})"),
       call_body("browser_open", R"({"url":"/a","url":"/b"})"), call_is_admitted},
      {"nested in a payload",
       call_body("plugin:event|emit", R"({"event":"onX","payload":[{"k":1}]})"),
       call_body("plugin:event|emit", R"({"event":"onX","payload":[{"k":1,"k":2}]})"),
       call_is_admitted},
      {"program command arguments", R"({"url":"/a"})", R"({"url":"/a","url":"/b"})",
       [](const std::string& text) {
         // This goes straight to the command's decoder and past parse_and_admit, so the refusal
         // here is not the transport's.
         return app::decode_browser_open(app::CallArgs::from_json_text(text)).ok();
       }},
      {"login event", R"({"isLogin":true})", R"({"isLogin":false,"isLogin":true})",
       [](const std::string& text) { return events::read_login_event(text).has_value(); }},
      {"navigation event", R"({"url":"https://a.example/"})",
       R"({"url":"https://a.example/","url":"https://b.example/"})",
       [](const std::string& text) {
         return events::read_navigation_change_event(text).has_value();
       }},
      {"scroll event, nested", R"({"scroll_x":1,"scroll_y":2,"extra":{"k":1}})",
       R"({"scroll_x":1,"scroll_y":2,"extra":{"k":1,"k":2}})",
       [](const std::string& text) { return events::read_scroll_event(text).has_value(); }},
      {"dialog arguments", R"({"message":"a"})", R"({"message":"a","message":"b"})",
       [](const std::string& text) {
         return std::holds_alternative<platform::MessageRequest>(
             platform::parse_message_request("message", text));
       }},
      {"process arguments", R"({"code":0})", R"({"code":0,"code":1})",
       [](const std::string& text) {
         return std::holds_alternative<int>(platform::read_exit_code(text));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoder);
    // The accepted text has to pass first; otherwise a decoder that refused everything would
    // satisfy the next line.
    EXPECT_TRUE(c.reads(c.accepted));
    EXPECT_FALSE(c.reads(c.repeated));
  }
  // The grant's page is told why its call was refused.
  const auto refused = platform::parse_and_admit(kThisBuild, kLocalPage, cases[2].repeated);
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(refused));
  EXPECT_EQ(std::get<RefusedCall>(refused).reason, "malformed call: an object gives a key twice");
}

// --- the bus ---

struct Bus {
  // The callback stands for admission and looks only at the origin. It holds a pointer to this
  // object, so a Bus must not be copied or moved once it is built.
  platform::EventBus bus{[this](std::string_view, std::string_view origin, std::string_view) {
    return origin != refused_origin;
  }};
  std::string refused_origin = "https://refused.example";
  // What each window shows at the moment, as a document number and an origin. Tests change or
  // erase entries to act out a navigation or a closed window after listeners were added.
  std::map<std::string, platform::CommittedDocument> committed = {
      {"main", {1, "https://web.example"}},
      {"info", {1, "app://localhost"}},
      {"welcome", {1, "app://localhost"}},
  };
  std::vector<std::string> native_calls;

  Bus() {
    // Each Bus has one native listener from the start, so native_calls tells whether a send
    // reached the program's own side.
    bus.listen_native("onX",
                      [this](const std::string& payload) { native_calls.push_back(payload); });
  }
  void page_listener(std::string label, std::uint64_t id, std::optional<std::string> target,
                     std::uint64_t document = 1, std::string token = "t") {
    // The origin comes from the window's committed document, so the listener matches it unless a
    // test says otherwise. An unknown label makes at() throw.
    const auto& doc = committed.at(label);
    bus.add_page_listener(
        {"onX", Caller{label, doc.origin, document, std::move(token)}, id, std::move(target)});
  }
  // plan() only works out who is to receive the event; the sender has to run the native handlers
  // it returns, which this helper does. The lookup gives nothing for a window that is gone.
  platform::SendPlan send(std::optional<std::string> target) {
    auto plan = bus.plan(target, "onX", "{\"a\":1}", [this](const std::string& label) {
      auto it = committed.find(label);
      return it == committed.end() ? std::nullopt : std::optional(it->second);
    });
    for (const auto& handler : plan.native) handler("{\"a\":1}");
    return plan;
  }
  // Which listener ids of which window a send reached.
  static std::set<std::pair<std::string, std::uint64_t>> reached(const platform::SendPlan& plan) {
    // Label and id together name a listener, and a set makes the comparison independent of the
    // order in which the pages are planned.
    std::set<std::pair<std::string, std::uint64_t>> out;
    for (const auto& d : plan.pages) {
      const json message = json::parse(d.message_json);
      for (const auto& id : message["ids"]) out.insert({d.label, id.get<std::uint64_t>()});
    }
    return out;
  }
};

TEST(EventBus, AddressingFollowsTheTargetOfTheSendAndOfTheListener) {
  // Listeners: info/1 any target, info/2 for "welcome", welcome/3 for "info", main/4 any target.
  struct Case {
    std::optional<std::string> target;
    std::set<std::pair<std::string, std::uint64_t>> pages;
    bool native;
  };
  using P = std::pair<std::string, std::uint64_t>;
  // A listener's target is what counts, not the window it lives in: info/2 listens for "welcome"
  // and so misses a send to "info", while welcome/3 gets it. Listeners for any target hear each
  // send, even one to "nowhere", and the native listener hears only a send to all.
  const std::vector<Case> cases = {
      {std::nullopt, {P{"info", 1}, P{"info", 2}, P{"welcome", 3}, P{"main", 4}}, true},
      {"welcome", {P{"info", 1}, P{"info", 2}, P{"main", 4}}, false},
      {"info", {P{"info", 1}, P{"welcome", 3}, P{"main", 4}}, false},
      {"nowhere", {P{"info", 1}, P{"main", 4}}, false},
  };
  for (const auto& c : cases) {
    // A new bus for each row, since native_calls keeps growing with each send.
    Bus b;
    b.page_listener("info", 1, std::nullopt);
    b.page_listener("info", 2, "welcome");
    b.page_listener("welcome", 3, "info");
    b.page_listener("main", 4, std::nullopt);
    const auto plan = b.send(c.target);
    EXPECT_EQ(Bus::reached(plan), c.pages) << c.target.value_or("(all)");
    EXPECT_EQ(!b.native_calls.empty(), c.native) << c.target.value_or("(all)");
  }
}

TEST(EventBus, OnlyTheCommittedDocumentOfTheListenersOriginReceives) {
  Bus b;
  // All three are added while their documents are still current, so what stops delivery is the
  // change made afterwards: the number, the origin or the missing window, one for each listener.
  b.page_listener("info", 1, std::nullopt, /*document=*/1);
  b.page_listener("welcome", 2, std::nullopt, /*document=*/1);
  b.page_listener("main", 3, std::nullopt, /*document=*/1);
  b.committed["info"].document = 2;                         // a newer document committed
  b.committed["welcome"].origin = "https://other.example";  // same count, other origin
  b.committed.erase("main");                                // the window went
  EXPECT_TRUE(Bus::reached(b.send(std::nullopt)).empty());

  Bus refused;
  refused.committed["main"].origin = refused.refused_origin;
  // Document number and origin both match what is committed here, so nothing but the admission
  // callback can keep the event back.
  refused.bus.add_page_listener(
      {"onX", Caller{"main", refused.refused_origin, 1, "t"}, 9, std::nullopt});
  EXPECT_TRUE(Bus::reached(refused.send(std::nullopt)).empty()) << "admission filters delivery";
}

TEST(EventBus, EachPageGetsItsOwnMessageWithItsTokenAndTheRawPayload) {
  Bus b;
  b.page_listener("info", 1, std::nullopt, 1, "page-a");
  b.page_listener("info", 2, std::nullopt, 1, "frame-b");
  b.page_listener("info", 3, std::nullopt, 1, "page-a");
  const auto plan = b.send(std::nullopt);
  // Three listeners give two messages: ids 1 and 3 share a token and travel together, while id 2
  // belongs to another page of the same window.
  ASSERT_EQ(plan.pages.size(), 2u);
  // Compared as text, which pins the order of the keys and shows that the payload goes in just as
  // it was sent.
  EXPECT_EQ(plan.pages[0].message_json,
            R"({"event":"onX","token":"page-a","ids":[1,3],"payload":{"a":1}})");
  EXPECT_EQ(json::parse(plan.pages[1].message_json)["token"], "frame-b");
}

TEST(EventBus, OnlyTheRegisteringPageRemovesAListener) {
  Bus b;
  b.page_listener("info", 1, std::nullopt, 1, "page-a");
  // The id is right here but the token is another page's; in the next call the token is right but
  // the window is not. Neither may remove the listener.
  b.bus.remove_page_listener(Caller{"info", "app://localhost", 1, "page-b"}, 1);
  b.bus.remove_page_listener(Caller{"welcome", "app://localhost", 1, "page-a"}, 1);
  EXPECT_EQ(b.bus.page_listeners().size(), 1u);
  b.bus.remove_page_listener(Caller{"info", "app://localhost", 1, "page-a"}, 1);
  EXPECT_TRUE(b.bus.page_listeners().empty());
  b.page_listener("info", 1, std::nullopt);
  // Dropping a window needs only its label and takes its listeners whatever their token.
  b.bus.drop_window("info");
  EXPECT_TRUE(b.bus.page_listeners().empty());
}

TEST(EventBus, AKeptEventsLastPayloadReachesEachLaterListenerOfItsWindowAlone) {
  using L = platform::PageListener;
  // Makes the lookup that replay() asks for the committed document. It refers to the bus it is
  // given and must not be used after that one is gone.
  const auto committed = [](Bus& b) {
    return [&b](const std::string& label) {
      auto it = b.committed.find(label);
      return it == b.committed.end() ? std::nullopt : std::optional(it->second);
    };
  };
  struct Case {
    const char* what;
    std::optional<std::string> sent_to;  // none: a send to all
    L listener;
    std::optional<std::string> replayed;
  };
  const Caller info{"info", "app://localhost", 1, "t"};
  // Only the first two rows replay anything. A replay needs a window and event registered with
  // keep_last, a payload sent to that very window, and a listener of its current document that
  // takes that target.
  const std::vector<Case> cases = {
      {"a listener of the window, any target", "info", {"onX", info, 7, std::nullopt}, "{\"a\":2}"},
      {"a listener of the window for itself", "info", {"onX", info, 7, "info"}, "{\"a\":2}"},
      {"a listener for another target", "info", {"onX", info, 7, "welcome"}, std::nullopt},
      {"a listener of another window",
       "info",
       {"onX", {"welcome", "app://localhost", 1, "t"}, 7, std::nullopt},
       std::nullopt},
      {"an event that is not kept", "info", {"onY", info, 7, std::nullopt}, std::nullopt},
      {"a send to all is not kept", std::nullopt, {"onX", info, 7, std::nullopt}, std::nullopt},
      {"a send to another window", "welcome", {"onX", info, 7, std::nullopt}, std::nullopt},
      {"an older document",
       "info",
       {"onX", {"info", "app://localhost", 0, "t"}, 7, std::nullopt},
       std::nullopt},
  };
  for (const auto& c : cases) {
    Bus b;
    // "onY-other" is registered beside "onX" so that the onY row shows names compared whole: a
    // kept name that merely begins with onY does not keep onY.
    b.bus.keep_last({{"info", "onX"}, {"info", "onY-other"}});
    b.bus.remember(c.sent_to, c.listener.event, "{\"a\":1}");
    b.bus.remember(c.sent_to, c.listener.event, "{\"a\":2}");  // the last one is kept
    const auto delivery = b.bus.replay(c.listener, committed(b));
    ASSERT_EQ(delivery.has_value(), c.replayed.has_value()) << c.what;
    // Both sides are known to agree by now, so without a delivery there is nothing left to compare
    // in this row.
    if (!delivery) continue;
    EXPECT_EQ(delivery->label, "info") << c.what;
    // Only the later payload, {"a":2}, is replayed, and to the new listener's id alone.
    EXPECT_EQ(delivery->message_json,
              R"({"event":"onX","token":"t","ids":[7],"payload":)" + *c.replayed + "}")
        << c.what;
  }

  Bus refused;
  refused.bus.keep_last({{"main", "onX"}});
  refused.bus.remember("main", "onX", "1");
  refused.committed["main"].origin = refused.refused_origin;
  // The event is kept and remembered, and the listener's origin and document match the committed
  // ones, which leaves admission as the only ground for refusing.
  EXPECT_FALSE(refused.bus.replay(
      {"onX", {"main", refused.refused_origin, 1, "t"}, 1, std::nullopt}, committed(refused)))
      << "admission filters the replay as it filters a send";

  Bus never_sent;
  never_sent.bus.keep_last({{"info", "onX"}});
  // Naming an event in keep_last stores no payload by itself, so before the first remember() there
  // is nothing to replay.
  EXPECT_FALSE(never_sent.bus.replay({"onX", info, 1, std::nullopt}, committed(never_sent)));
}

}  // namespace
