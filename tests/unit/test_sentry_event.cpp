// The event model and its wire forms, the machine description, and the proxy choice of the
// crash-report transport.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sentry_util/event.hpp"
#include "sentry_util/system_info.hpp"
#include "sentry_util/tunnel_transport.hpp"
#include "support/sentry_test_helpers.hpp"

namespace {

using sentry_util::Event;
using sentry_util::ExceptionInfo;
using sentry_util::Json;
using sentry_util::ModuleImage;
using sentry_util::Scope;
using sentry_util::StackFrame;

// Supplies the values shared by all events; an event's own release takes precedence over the one
// given here.
Scope app_scope() {
  Scope scope;
  scope.release = "tarova-didi@1.4.0";
  scope.environment = "real";
  scope.tags = {{"isApp", "true"}};
  scope.contexts = {{"os", {{"type", "os"}, {"name", "Debian GNU/Linux"}}}};
  return scope;
}

// Only the id differs from call to call; the timestamp is fixed. No exception is set, so the
// payload has no stack unless a test adds one.
Event message_event(std::string text) {
  Event event;
  event.event_id = sentry_util::new_event_id();
  event.timestamp = "2024-01-01T00:00:00.000000Z";
  event.level = "error";
  event.message = std::move(text);
  return event;
}

// Runs the whole path to the wire: event and scope are merged into a payload, the payload is
// serialized, and the envelope is put around that text under the event's id.
std::string envelope_of(const Event& event, const std::vector<ModuleImage>& modules = {}) {
  const auto payload =
      sentry_util::to_wire_json(sentry_util::event_payload(event, app_scope(), modules));
  return sentry_util::event_envelope(event.event_id, payload);
}

// One message and the text expected back once the envelope has been parsed again.
struct MessageCase {
  const char* name;
  std::string text;
  std::optional<std::string> expected;  // nullopt: the text is not valid UTF-8 and gets replaced
};

// The samples make byte and character counts differ, as a Hangul syllable takes three bytes in
// UTF-8, and put line breaks, quotes and control characters into the message, since an envelope
// separates its parts by newlines.
TEST(SentryEnvelope, ItemLengthIsThePayloadsByteLengthForAnyMessage) {
  const std::vector<MessageCase> cases = {
      {"ascii", "get_current_theme error", "get_current_theme error"},
      {"multibyte", "[save_file] 저장 실패 ✓ 😀", "[save_file] 저장 실패 ✓ 😀"},
      {"empty", "", ""},
      {"line breaks", "first\nsecond\r\n", "first\nsecond\r\n"},
      {"quotes and controls", "say \"hi\"\t\x01", "say \"hi\"\t\x01"},
      {"invalid utf-8", "bad \xff\xfe bytes", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Event event = message_event(c.text);
    const auto envelope = sentry_test::read_envelope(envelope_of(event));
    ASSERT_EQ(envelope.problem, "");
    // Comparing parsed JSON ignores spacing but still fails if the header gains another member.
    EXPECT_EQ(envelope.header, Json::parse("{\"event_id\":\"" + event.event_id + "\"}"));
    EXPECT_EQ(envelope.item_header["type"], "event");
    EXPECT_EQ(envelope.item_header.size(), 2u);
    EXPECT_EQ(envelope.event["event_id"], event.event_id);
    if (c.expected) {
      EXPECT_EQ(envelope.event["message"]["formatted"], *c.expected);
    } else {
      // The replacement text itself is left open; what counts is that invalid bytes still give a
      // parseable envelope with a string in it.
      EXPECT_TRUE(envelope.event["message"]["formatted"].is_string());
    }
  }
}

TEST(SentryEnvelope, EnvelopeWithoutEventIdHasAnEmptyHeader) {
  // With an empty id the key is left out altogether instead of being sent as an empty string.
  const auto envelope = sentry_test::read_envelope(sentry_util::event_envelope("", "{}"));
  ASSERT_EQ(envelope.problem, "");
  EXPECT_EQ(envelope.header, Json::object());
}

// Tags, contexts, release and environment come from the scope, the level from the event. With no
// exception and no modules, both optional sections must be absent rather than present and empty.
TEST(SentryEvent, PayloadCarriesScopeAndNoStackForMessages) {
  const Event event = message_event("open_browser error => failed");
  const Json payload = sentry_util::event_payload(event, app_scope(), {});
  EXPECT_EQ(payload["level"], "error");
  EXPECT_EQ(payload["release"], "tarova-didi@1.4.0");
  EXPECT_EQ(payload["environment"], "real");
  EXPECT_EQ(payload["tags"], Json({{"isApp", "true"}}));
  EXPECT_EQ(payload["platform"], "native");
  EXPECT_EQ(payload["contexts"]["os"]["name"], "Debian GNU/Linux");
  EXPECT_FALSE(payload.contains("exception"));
  EXPECT_FALSE(payload.contains("debug_meta"));
}

TEST(SentryEvent, FatalPayloadListsFramesOutermostFirstWithImages) {
  Event event = message_event("");
  // message_event always sets a message, even an empty one, so it is reset to leave an event that
  // carries only an exception.
  event.message.reset();
  event.level = "fatal";
  // Differs from the scope's 1.4.0 on purpose, to show that the event's release wins.
  event.release = "tarova-didi@1.3.9";
  ExceptionInfo failure{"std::runtime_error", "boom", "terminate", nullptr, {}};
  // Frames are given innermost first, and the payload reverses them: "inner" at 0x1010 moves from
  // index 0 to index 1, and the libc frame comes first.
  failure.frames = {{0x1010, "inner", "/opt/app", 0x1000, true},
                    {0x7f0020, "", "/lib/libc.so.6", 0x7f0000, false}};
  event.exception = failure;
  const std::vector<ModuleImage> modules = {{"/opt/app", "00112233", 0x1000, 0x500}};
  const Json payload = sentry_util::event_payload(event, app_scope(), modules);

  EXPECT_EQ(payload["release"], "tarova-didi@1.3.9");
  const Json& value = payload["exception"]["values"][0];
  EXPECT_EQ(value["type"], "std::runtime_error");
  EXPECT_EQ(value["value"], "boom");
  EXPECT_EQ(value["mechanism"], Json({{"type", "terminate"}, {"handled", false}}));
  const Json& frames = value["stacktrace"]["frames"];
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["instruction_addr"], "0x7f0020");
  // A frame without a symbol leaves "function" out instead of sending an empty name.
  EXPECT_FALSE(frames[0].contains("function"));
  EXPECT_EQ(frames[1]["function"], "inner");
  EXPECT_EQ(frames[1]["image_addr"], "0x1000");
  EXPECT_EQ(frames[1]["in_app"], true);
  const Json& image = payload["debug_meta"]["images"][0];
  EXPECT_EQ(image["type"], "elf");
  EXPECT_EQ(image["code_file"], "/opt/app");
  EXPECT_EQ(image["code_id"], "00112233");
  // The build id 00112233 has its first four bytes reversed, and the missing twelve are filled
  // with zeros.
  EXPECT_EQ(image["debug_id"], "33221100-0000-0000-0000-000000000000");
  EXPECT_EQ(image["image_addr"], "0x1000");
  EXPECT_EQ(image["image_size"], 0x500);
}

TEST(SentryEvent, DebugIdIsTheBuildIdAsALittleEndianGuid) {
  // Only the first 16 bytes count, so the trailing 10111213 of the 20-byte id is dropped. The
  // first three groups are byte-swapped, 00010203 to 03020100, 0405 to 0504 and 0607 to 0706, and
  // the rest keeps its order. A short id is padded with zeros before the swap, which is why "abcd"
  // gives 0000cdab.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"000102030405060708090a0b0c0d0e0f10111213", "03020100-0504-0706-0809-0a0b0c0d0e0f"},
      {"abcd", "0000cdab-0000-0000-0000-000000000000"},
      {"", "00000000-0000-0000-0000-000000000000"},
  };
  for (const auto& [build_id, debug_id] : cases) {
    EXPECT_EQ(sentry_util::debug_id_from_build_id(build_id), debug_id) << build_id;
  }
}

TEST(SentryEvent, EventIdsAreRandomVersion4Hex) {
  const std::string first = sentry_util::new_event_id();
  const std::string second = sentry_util::new_event_id();
  for (const auto& id : {first, second}) {
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // In a UUID written without dashes, the version digit is the thirteenth character, index 12.
    EXPECT_EQ(id[12], '4') << id;
  }
  EXPECT_NE(first, second);
}

TEST(SentryEvent, TimestampsAreRfc3339Utc) {
  EXPECT_EQ(sentry_util::rfc3339_utc({0, 0}), "1970-01-01T00:00:00.000000Z");
  // The pair is seconds and nanoseconds. The fraction is cut to microseconds, not rounded:
  // 123456789 ns gives .123456, where rounding would give .123457.
  EXPECT_EQ(sentry_util::rfc3339_utc({1700000000, 123456789}), "2023-11-14T22:13:20.123456Z");
}

// Quotes of either kind are removed, \" inside double quotes becomes a plain quote, and blanks
// around a line are trimmed. Comments, blank lines, lines without '=' and lower-case keys are
// skipped, while "EMPTY=" is kept with an empty value. Comparing the whole map also catches a line
// that should have been dropped.
TEST(SentrySystemInfo, OsReleaseLinesAreReadLikeTheShellWould) {
  const auto values = sentry_util::parse_os_release(
      "# comment\n"
      "NAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID='12'\n"
      "PRETTY_NAME=\"Debian \\\"bookworm\\\"\"\n"
      "\n"
      "  ID=debian  \n"
      "not a line\n"
      "lower=ignored\n"
      "EMPTY=\n");
  const std::map<std::string, std::string> expected = {{"NAME", "Debian GNU/Linux"},
                                                       {"VERSION_ID", "12"},
                                                       {"PRETTY_NAME", "Debian \"bookworm\""},
                                                       {"ID", "debian"},
                                                       {"EMPTY", ""}};
  EXPECT_EQ(values, expected);
}

TEST(SentrySystemInfo, OsContextFallsBackToTheKernelName) {
  const sentry_util::KernelInfo kernel{"Linux", "6.1.0-18-amd64", "x86_64"};
  // Without os-release values the kernel name stands in for NAME, and version and raw_description
  // are left out rather than sent empty.
  EXPECT_EQ(sentry_util::os_context({}, kernel),
            Json({{"type", "os"}, {"name", "Linux"}, {"kernel_version", "6.1.0-18-amd64"}}));
  EXPECT_EQ(sentry_util::os_context({{"NAME", "Debian GNU/Linux"},
                                     {"VERSION_ID", "12"},
                                     {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"}},
                                    kernel),
            Json({{"type", "os"},
                  {"name", "Debian GNU/Linux"},
                  {"version", "12"},
                  {"kernel_version", "6.1.0-18-amd64"},
                  {"raw_description", "Debian GNU/Linux 12 (bookworm)"}}));
}

// Reads the real machine, so apart from the types only non-emptiness can be checked. The default
// of "" makes a missing key fail just like an empty value.
TEST(SentrySystemInfo, MachineContextsNameTheirTypes) {
  const Json contexts = sentry_util::machine_contexts();
  for (const char* type : {"os", "runtime", "device"}) {
    EXPECT_EQ(contexts[type]["type"], type);
  }
  EXPECT_FALSE(contexts["device"].value("arch", "").empty());
  EXPECT_FALSE(contexts["runtime"].value("version", "").empty());
}

// The build id found for the running image must equal the one read from its file, so the test
// program has to be linked with a build id.
TEST(SentrySystemInfo, ModulesStartWithThisProgramAndMatchItsFileBuildId) {
  const auto modules = sentry_util::loaded_modules();
  ASSERT_GT(modules.size(), 1u);
  EXPECT_EQ(modules[0].code_file, sentry_util::executable_path());
  EXPECT_GT(modules[0].image_size, 0u);
  const auto on_disk = sentry_util::build_id_of_file(modules[0].code_file);
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(modules[0].build_id_hex, *on_disk);
  // This file can be read but is not an ELF image, and the next one does not exist; both give
  // nullopt.
  EXPECT_FALSE(sentry_util::build_id_of_file("/proc/self/status").has_value());
  EXPECT_FALSE(sentry_util::build_id_of_file("/nonexistent/file").has_value());
}

TEST(SentrySystemInfo, CapturedStackStartsInThisProgram) {
  const auto modules = sentry_util::loaded_modules();
  // The frames are matched against the module list taken just before, which is how each gets its
  // package, image address and in_app flag.
  const auto frames = sentry_util::capture_stack(0, modules);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames[0].in_app);
  EXPECT_EQ(frames[0].package, modules[0].code_file);
  EXPECT_EQ(frames[0].image_addr, modules[0].image_addr);
  bool some_library_frame = false;
  // A frame that matched no module has an empty package and must not pass for a library frame.
  for (const auto& frame : frames) some_library_frame |= !frame.in_app && !frame.package.empty();
  EXPECT_TRUE(some_library_frame);  // libc's start routine at least
}

// In expected, nullopt means that no proxy is set explicitly and libcurl decides from the
// environment; in desktop, it means the desktop has none configured.
struct ProxyCase {
  const char* name;
  std::string url;
  std::map<std::string, std::string> environment;
  std::optional<std::string> desktop;
  std::optional<std::string> expected;
};

// A variable libcurl reads itself gives nullopt, even when the desktop has a proxy. libcurl
// ignores upper-case HTTP_PROXY, so that value is passed on explicitly, but only for http URLs;
// the scheme is matched whatever its case. The desktop proxy comes last and is not used for
// loopback hosts.
TEST(SentryTransport, ProxyIsLeftToLibcurlUnlessItWouldMissIt) {
  const std::vector<ProxyCase> cases = {
      {"nothing set, no desktop proxy", "https://u.example/sentry", {}, std::nullopt, std::nullopt},
      {"desktop proxy when nothing set",
       "https://u.example/sentry",
       {},
       "http://p:3128",
       "http://p:3128"},
      {"https_proxy read by libcurl",
       "https://u.example/sentry",
       {{"https_proxy", "http://e:1"}},
       "http://p:3128",
       std::nullopt},
      {"HTTPS_PROXY read by libcurl",
       "https://u.example/sentry",
       {{"HTTPS_PROXY", "http://e:1"}},
       "http://p:3128",
       std::nullopt},
      {"ALL_PROXY read by libcurl",
       "https://u.example/sentry",
       {{"ALL_PROXY", "socks5://e:1"}},
       "http://p:3128",
       std::nullopt},
      {"http_proxy read by libcurl",
       "http://u.example/sentry",
       {{"http_proxy", "http://e:1"}},
       std::nullopt,
       std::nullopt},
      {"upper-case HTTP_PROXY passed on",
       "http://u.example/sentry",
       {{"HTTP_PROXY", "http://e:2"}},
       std::nullopt,
       "http://e:2"},
      {"HTTP_PROXY does not serve https",
       "HTTPS://u.example/sentry",
       {{"HTTP_PROXY", "http://e:2"}},
       std::nullopt,
       std::nullopt},
      {"no desktop proxy for a loopback tunnel",
       "http://127.0.0.1:8080/sentry",
       {},
       "http://p:3128",
       std::nullopt},
      {"no desktop proxy for localhost",
       "https://user@localhost/sentry",
       {},
       "http://p:3128",
       std::nullopt},
      {"a host that only begins like loopback",
       "https://127.example/sentry",
       {},
       "http://p:3128",
       "http://p:3128"},
      {"userinfo and a backslash before the loopback host's end",
       "https://x@127.0.0.1\\@evil/sentry",
       {},
       "http://p:3128",
       std::nullopt},
      {"loopback only in the userinfo",
       "https://127.0.0.1@evil.example/sentry",
       {},
       "http://p:3128",
       "http://p:3128"},
      {"a lookalike that begins with a loopback address",
       "https://127.0.0.1.evil.example/sentry",
       {},
       "http://p:3128",
       "http://p:3128"},
      {"localhost in capitals with a port",
       "http://LOCALHOST:9000/sentry",
       {},
       "http://p:3128",
       std::nullopt},
      {"loopback written in hexadecimal",
       "http://0x7f.1:9000/sentry",
       {},
       "http://p:3128",
       std::nullopt},
      {"IPv6 loopback, written long",
       "http://[0:0::1]:8080/sentry",
       {},
       "http://p:3128",
       std::nullopt},
      {"another IPv6 address", "http://[::2]:8080/sentry", {}, "http://p:3128", "http://p:3128"},
      {"empty variables count as unset",
       "https://u.example/sentry",
       {{"https_proxy", ""}},
       "http://p:3128",
       "http://p:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A variable set to "" is returned as present, so treating it as unset is left to
    // explicit_proxy_for, as the last row expects.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Offers the desktop proxy for any URL, loopback included, so a nullopt in those rows comes
    // from explicit_proxy_for and not from this lookup.
    auto desktop = [&](const std::string&) { return c.desktop; };
    // Passing both lookups in keeps the result independent of the proxy settings of the machine
    // running the test.
    EXPECT_EQ(sentry_util::explicit_proxy_for(c.url, env, desktop), c.expected);
  }
}

}  // namespace
