// The command transport's bounded parse and admission, and the event bus's addressing.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "permissions.hpp"
#include "platform/bridge.hpp"
#include "platform/core/bounded_json.hpp"
#include "platform/core/call_message.hpp"
#include "platform/core/event_bus.hpp"

namespace {

using nlohmann::json;
using platform::AdmittedCall;
using platform::Caller;
using platform::RefusedCall;

const platform::Admission kThisBuild{config::permissions()};
const Caller kLocalPage{"welcome", "app://localhost", 1, {}};
const Caller kForeignPage{"main", "https://elsewhere.example", 1, {}};

std::string nested(int depth, std::string_view inner = "0") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string call_body(std::string_view command, std::string_view args_json) {
  return "{\"cmd\":\"" + std::string(command) +
         "\",\"token\":\"t1\",\"args\":" + std::string(args_json) + "}";
}

TEST(BoundedJson, NestingIsCountedOutsideStringsOnly) {
  struct Case {
    std::string text;
    int depth;
  };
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
  EXPECT_TRUE(std::holds_alternative<json>(platform::parse_bounded_json(nested(64), 1000)));
  EXPECT_EQ(std::get<platform::JsonLimit>(platform::parse_bounded_json(nested(65), 1000)),
            platform::JsonLimit::TooDeep);
  const std::string text = "\"" + std::string(98, 'x') + "\"";  // 100 bytes
  EXPECT_TRUE(std::holds_alternative<json>(platform::parse_bounded_json(text, 100)));
  EXPECT_EQ(std::get<platform::JsonLimit>(platform::parse_bounded_json(text, 99)),
            platform::JsonLimit::TooLarge);
  EXPECT_EQ(std::get<platform::JsonLimit>(platform::parse_bounded_json("[1,", 100)),
            platform::JsonLimit::Malformed);
  EXPECT_TRUE(platform::is_bounded_json(nested(64), 1000));
  EXPECT_FALSE(platform::is_bounded_json(nested(65), 1000));
  EXPECT_FALSE(platform::is_bounded_json("{\"a\":1} x", 1000));
}

TEST(BoundedJson, StringsAreAcceptedExactlyAsTheParserAcceptsThem) {
  const std::string picture = "\"data:image/png;base64," + std::string(3000, 'A') + "+/==\"";
  for (const std::string text :
       {std::string("\"\""), std::string("\"plain text\""), picture, std::string("\"a\\\"b\""),
        std::string("\"a\"b\""), std::string("\""), std::string("\"\x01\""),
        std::string("\"tab\there\""), std::string("\"\xc3\xa9\""), std::string("\"\xff\""),
        std::string("\"\\u00e9\""), std::string("\"\\x\""), std::string("\"a\\\""),
        std::string("\"\x7f\"")}) {
    EXPECT_EQ(platform::is_bounded_json(text, 1 << 20), json::accept(text)) << text;
  }
  EXPECT_FALSE(platform::is_bounded_json(picture, picture.size() - 1));
}

TEST(CallTransport, HostileBodiesAreRefusedBeforeAnythingIsWrittenAgain) {
  struct Case {
    const char* name;
    std::string body;
    Caller caller;
    int status;
    bool readable;
  };
  const std::string deep = call_body("check_valid_installed", nested(200000));
  const std::vector<Case> cases = {
      {"200,000 deep, foreign", deep, kForeignPage, 400, false},
      {"200,000 deep, local", deep, kLocalPage, 400, false},
      {"body 65 deep", call_body("check_valid_installed", nested(63, "{}")), kLocalPage, 400,
       false},
      {"not JSON", "{\"cmd\":", kLocalPage, 400, false},
      {"no command", R"({"args":{}})", kLocalPage, 400, false},
      {"command not text", R"({"cmd":5})", kLocalPage, 400, false},
      {"token not text", R"({"cmd":"show_main","token":5})", kLocalPage, 400, false},
      {"long command", call_body(std::string(300, 'a'), "{}"), kLocalPage, 400, false},
      {"not granted, grant's page", call_body("no_such", "{}"), kLocalPage, 403, true},
      {"foreign command", call_body("show_main", "{}"), kForeignPage, 403, false},
  };
  for (const auto& c : cases) {
    const auto outcome = platform::parse_and_admit(kThisBuild, c.caller, c.body);
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(outcome)) << c.name;
    const auto& refused = std::get<RefusedCall>(outcome);
    EXPECT_EQ(refused.status, c.status) << c.name;
    EXPECT_EQ(refused.readable, c.readable) << c.name;
  }
}

TEST(CallTransport, TheBodyCapAtItsEdge) {
  const std::string prefix = R"({"cmd":"show_main","args":{"pad":")";
  const std::string suffix = R"("}})";
  const std::string at_cap =
      prefix + std::string(platform::kMaxCallBody - prefix.size() - suffix.size(), 'x') + suffix;
  ASSERT_EQ(at_cap.size(), platform::kMaxCallBody);
  EXPECT_TRUE(std::holds_alternative<AdmittedCall>(
      platform::parse_and_admit(kThisBuild, kLocalPage, at_cap)));
  const std::string over =
      prefix + std::string(at_cap.size() - prefix.size() - suffix.size() + 1, 'x') + suffix;
  const auto outcome = platform::parse_and_admit(kThisBuild, kLocalPage, over);
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(outcome));
  EXPECT_EQ(std::get<RefusedCall>(outcome).status, 413);
}

TEST(CallTransport, AnAdmittedCallCarriesItsArgumentsAndThePagesToken) {
  const auto outcome = platform::parse_and_admit(
      kThisBuild, kLocalPage,
      call_body("plugin:event|emit", R"({"event":"onX","payload":)" + nested(62) + "}"));
  ASSERT_TRUE(std::holds_alternative<AdmittedCall>(outcome));
  const auto& call = std::get<AdmittedCall>(outcome);
  EXPECT_EQ(call.command, "plugin:event|emit");
  EXPECT_EQ(call.caller.token, "t1");
  EXPECT_EQ(call.caller.document, 1u);
  EXPECT_EQ(json::parse(call.args_json)["event"], "onX");

  const auto bare = platform::parse_and_admit(kThisBuild, kLocalPage, R"({"cmd":"show_main"})");
  ASSERT_TRUE(std::holds_alternative<AdmittedCall>(bare));
  EXPECT_EQ(std::get<AdmittedCall>(bare).args_json, "{}");
}

TEST(CallTransport, BusCallsAreDecidedOnTheEventAndTargetTheyCarry) {
  const Caller translate{"translate", "https://site.example", 1, {}};
  struct Case {
    std::string command;
    std::string args;
    bool admitted;
  };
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

// --- the bus ---

struct Bus {
  platform::EventBus bus{[this](std::string_view, std::string_view origin, std::string_view) {
    return origin != refused_origin;
  }};
  std::string refused_origin = "https://refused.example";
  std::map<std::string, platform::CommittedDocument> committed = {
      {"main", {1, "https://web.example"}},
      {"info", {1, "app://localhost"}},
      {"welcome", {1, "app://localhost"}},
  };
  std::vector<std::string> native_calls;

  Bus() {
    bus.listen_native("onX",
                      [this](const std::string& payload) { native_calls.push_back(payload); });
  }
  void page_listener(std::string label, std::uint64_t id, std::optional<std::string> target,
                     std::uint64_t document = 1, std::string token = "t") {
    const auto& doc = committed.at(label);
    bus.add_page_listener(
        {"onX", Caller{label, doc.origin, document, std::move(token)}, id, std::move(target)});
  }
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
  const std::vector<Case> cases = {
      {std::nullopt, {P{"info", 1}, P{"info", 2}, P{"welcome", 3}, P{"main", 4}}, true},
      {"welcome", {P{"info", 1}, P{"info", 2}, P{"main", 4}}, false},
      {"info", {P{"info", 1}, P{"welcome", 3}, P{"main", 4}}, false},
      {"nowhere", {P{"info", 1}, P{"main", 4}}, false},
  };
  for (const auto& c : cases) {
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
  b.page_listener("info", 1, std::nullopt, /*document=*/1);
  b.page_listener("welcome", 2, std::nullopt, /*document=*/1);
  b.page_listener("main", 3, std::nullopt, /*document=*/1);
  b.committed["info"].document = 2;                         // a newer document committed
  b.committed["welcome"].origin = "https://other.example";  // same count, other origin
  b.committed.erase("main");                                // the window went
  EXPECT_TRUE(Bus::reached(b.send(std::nullopt)).empty());

  Bus refused;
  refused.committed["main"].origin = refused.refused_origin;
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
  ASSERT_EQ(plan.pages.size(), 2u);
  EXPECT_EQ(plan.pages[0].message_json,
            R"({"event":"onX","token":"page-a","ids":[1,3],"payload":{"a":1}})");
  EXPECT_EQ(json::parse(plan.pages[1].message_json)["token"], "frame-b");
}

TEST(EventBus, OnlyTheRegisteringPageRemovesAListener) {
  Bus b;
  b.page_listener("info", 1, std::nullopt, 1, "page-a");
  b.bus.remove_page_listener(Caller{"info", "app://localhost", 1, "page-b"}, 1);
  b.bus.remove_page_listener(Caller{"welcome", "app://localhost", 1, "page-a"}, 1);
  EXPECT_EQ(b.bus.page_listeners().size(), 1u);
  b.bus.remove_page_listener(Caller{"info", "app://localhost", 1, "page-a"}, 1);
  EXPECT_TRUE(b.bus.page_listeners().empty());
  b.page_listener("info", 1, std::nullopt);
  b.bus.drop_window("info");
  EXPECT_TRUE(b.bus.page_listeners().empty());
}

}  // namespace
