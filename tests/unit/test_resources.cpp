// The pages' resources: who may use a rid, what goes when a page goes, which arguments are
// taken, the menu model's operations, clicks and tray events, and the accelerator texts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/resources.hpp"
#include "support/fake_invocation.hpp"

namespace {

using nlohmann::json;
using platform::Menu;
using platform::MenuItemKind;
using platform::resources::Answer;
using platform::resources::Owner;
using platform::resources::PageResources;
using platform::resources::Refusal;
using platform::resources::TrayLook;

struct Sent {
  std::string label;
  std::uint64_t channel;
  json payload;
};

class FakeHost;

class FakeTray final : public platform::resources::TrayView {
 public:
  FakeTray(FakeHost& host, std::uint64_t rid);
  ~FakeTray() override;
  void show(const TrayLook& look) override;

 private:
  FakeHost& host_;
  std::uint64_t rid_;
};

class FakeHost final : public platform::resources::Host {
 public:
  bool has_window(const std::string& label) const override { return windows.contains(label); }
  void show_page_menu(const std::string& label, const std::optional<Menu>& menu) override {
    page_menus[label] = menu;
    ++menu_pushes;
  }
  std::variant<platform::Image, std::string> decode_image(const std::string& bytes) override {
    // Stands in for a real decoder: "WxH" is a white picture of that size.
    int width = 0, height = 0;
    if (std::sscanf(bytes.c_str(), "%dx%d", &width, &height) != 2) return std::string("unknown");
    return platform::Image{width, height, std::string(std::size_t(width) * height * 4, '\xff')};
  }
  bool popup_menu(const std::string& label, const Menu& menu,
                  std::optional<platform::Position> at) override {
    popups.push_back({label, menu, at});
    return shown;
  }
  std::unique_ptr<platform::resources::TrayView> create_tray(std::uint64_t rid,
                                                             const std::string&) override {
    return std::make_unique<FakeTray>(*this, rid);
  }
  void send_channel(const platform::resources::Owner& owner, std::uint64_t channel,
                    const std::string& payload_json) override {
    sent.push_back({owner.label, channel, json::parse(payload_json)});
  }

  std::set<std::string> windows{"main", "welcome"};
  bool shown = true;
  std::map<std::string, std::optional<Menu>> page_menus;
  int menu_pushes = 0;
  struct Popup {
    std::string label;
    Menu menu;
    std::optional<platform::Position> at;
  };
  std::vector<Popup> popups;
  std::map<std::uint64_t, TrayLook> trays;  // the trays on screen, by rid
  std::vector<Sent> sent;
};

FakeTray::FakeTray(FakeHost& host, std::uint64_t rid) : host_(host), rid_(rid) {
  host_.trays[rid_];
}
FakeTray::~FakeTray() {
  host_.trays.erase(rid_);
}
void FakeTray::show(const TrayLook& look) {
  host_.trays[rid_] = look;
}

const Owner kService{"main", "https://web.example"};
const Owner kOtherOrigin{"main", "https://account.example"};
const Owner kWelcome{"welcome", "app://localhost"};

class Resources : public testing::Test {
 protected:
  Answer call(const Owner& owner, const std::string& command, const json& args) {
    const auto bar = command.find('|');
    return resources.call(owner, command.substr(0, bar), command.substr(bar + 1), args.dump());
  }
  // The answer of a call that must succeed.
  json ok(const Owner& owner, const std::string& command, const json& args = json::object()) {
    Answer answer = call(owner, command, args);
    if (auto* refusal = std::get_if<Refusal>(&answer)) {
      ADD_FAILURE() << command << " " << args.dump() << ": " << refusal->message;
      return nullptr;
    }
    return std::get<json>(answer);
  }
  // The error text of a call that must fail.
  std::string refused(const Owner& owner, const std::string& command, const json& args) {
    Answer answer = call(owner, command, args);
    if (auto* refusal = std::get_if<Refusal>(&answer)) return refusal->message;
    ADD_FAILURE() << command << " " << args.dump() << " was accepted";
    return "";
  }
  std::uint64_t image(const Owner& owner) {
    return ok(owner, "image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  }
  json menu(const Owner& owner, const json& options, std::optional<std::uint64_t> channel = {}) {
    json args{{"kind", "Menu"}, {"options", options}};
    if (channel) args["handler"] = {{"__channel", *channel}};
    return ok(owner, "menu|new", args);
  }
  FakeHost host;
  PageResources resources{host};
};

// --- who may use a rid -------------------------------------------------------------------------

struct OwnerRow {
  const char* name;
  Owner caller;
  bool allowed;
};

class ResourceOwnership : public Resources, public testing::WithParamInterface<OwnerRow> {};

TEST_P(ResourceOwnership, OnlyTheMakingPageUsesOrClosesARid) {
  const auto rid = image(kService);
  const auto& row = GetParam();
  for (const char* command : {"image|size", "image|rgba", "resources|close"}) {
    SCOPED_TRACE(command);
    Answer answer = call(row.caller, command, {{"rid", rid}});
    EXPECT_EQ(std::holds_alternative<json>(answer), row.allowed);
    if (!row.allowed) {
      EXPECT_TRUE(std::get<Refusal>(answer).message.ends_with(": resource " + std::to_string(rid) +
                                                              " not found"));
    }
  }
  // A refused close leaves the resource to its page; an allowed one ends it.
  EXPECT_EQ(resources.size(), row.allowed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResourceOwnership,
    testing::Values(OwnerRow{"SamePage", kService, true},
                    OwnerRow{"OtherOriginSameWindow", kOtherOrigin, false},
                    OwnerRow{"OtherWindow", kWelcome, false},
                    OwnerRow{"SameOriginOtherWindow", {"welcome", "https://web.example"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Resources, AnotherPagesEntriesCannotJoinAMenu) {
  const json foreign =
      ok(kWelcome, "menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}});
  const json own = menu(kService, json::object());
  EXPECT_NE(refused(kService, "menu|append", {{"rid", own[0]}, {"items", {foreign[0], "MenuItem"}}})
                .find("not found"),
            std::string::npos);
  EXPECT_NE(refused(kService, "menu|new",
                    {{"kind", "Menu"}, {"options", {{"items", {{foreign[0], "MenuItem"}}}}}})
                .find("not found"),
            std::string::npos);
  EXPECT_NE(refused(kService, "tray|new", {{"options", {{"menu", foreign[0]}}}}).find("not found"),
            std::string::npos);
}

TEST_F(Resources, ClosedRidIsGone) {
  const auto rid = image(kService);
  ok(kService, "resources|close", {{"rid", rid}});
  EXPECT_NE(refused(kService, "image|size", {{"rid", rid}}).find("not found"), std::string::npos);
  EXPECT_NE(refused(kService, "resources|close", {{"rid", rid}}).find("not found"),
            std::string::npos);
  // Rids are never handed out twice.
  EXPECT_GT(image(kService), rid);
}

// --- what goes with a page ---------------------------------------------------------------------

TEST_F(Resources, ANewDocumentDropsEverythingItsWindowsPagesMade) {
  image(kService);
  image(kOtherOrigin);
  const json bar = menu(kService, {{"items", {{{"text", "Open"}}}}});
  ok(kService, "menu|set_as_window_menu", {{"rid", bar[0]}, {"window", "welcome"}});
  ok(kService, "tray|new", {{"options", {{"tooltip", "t"}}}});
  const auto kept = image(kWelcome);
  ASSERT_TRUE(host.page_menus["welcome"].has_value());
  ASSERT_EQ(host.trays.size(), 1u);

  resources.drop_window_pages("main");

  EXPECT_EQ(resources.size(), 1u);
  EXPECT_TRUE(host.trays.empty());
  EXPECT_FALSE(host.page_menus["welcome"].has_value()) << "welcome shows its own menu again";
  EXPECT_TRUE(std::holds_alternative<json>(call(kWelcome, "image|size", {{"rid", kept}})));
}

TEST_F(Resources, AGoneWindowForgetsThePageMenuShownOnIt) {
  const json bar = menu(kService, json::object());
  ok(kService, "menu|set_as_window_menu", {{"rid", bar[0]}, {"window", "welcome"}});
  const int pushes = host.menu_pushes;
  host.windows.erase("welcome");
  resources.window_gone("welcome");
  EXPECT_EQ(host.menu_pushes, pushes) << "nothing is shown on a window that is gone";
  EXPECT_EQ(resources.size(), 1u) << "the menu stays its page's";
  // The page goes later: nothing is pushed to the gone window.
  resources.drop_window_pages("main");
  EXPECT_EQ(host.menu_pushes, pushes);
}

TEST_F(Resources, ClicksOfADroppedPageReachNoLaterPage) {
  const json bar = menu(kService, {{"items", {{{"id", "open"}, {"text", "Open"}}}}}, 7);
  ok(kService, "menu|set_as_window_menu", {{"rid", bar[0]}});
  const auto item = host.page_menus["main"]->items.at(0).resource;
  resources.menu_activated(item, std::nullopt);
  ASSERT_EQ(host.sent.size(), 1u);
  resources.drop_window_pages("main");
  resources.menu_activated(item, std::nullopt);
  EXPECT_EQ(host.sent.size(), 1u);
}

// --- arguments ---------------------------------------------------------------------------------

struct ArgsRow {
  const char* command;
  const char* args;
  bool accepted;
};

void PrintTo(const ArgsRow& row, std::ostream* os) {
  *os << row.command << ' ' << row.args;
}

class ResourceArgs : public Resources, public testing::WithParamInterface<ArgsRow> {};

TEST_P(ResourceArgs, AcceptOnlyWellFormedCallsAndAnswerOnce) {
  const auto& row = GetParam();
  const std::string command = row.command;
  const auto bar = command.find('|');
  auto invocation = std::make_shared<testing_support::FakeInvocation>(
      "plugin:" + command, row.args, platform::Caller{kService.label, kService.origin});
  resources.handle(invocation, command.substr(0, bar), command.substr(bar + 1));
  EXPECT_EQ(invocation->answers, 1);
  EXPECT_EQ(invocation->kind == "ok", row.accepted) << invocation->value;
  if (!row.accepted) {
    EXPECT_TRUE(json::parse(invocation->value).is_string());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ResourceArgs,
    testing::Values(
        ArgsRow{"image|new", R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})", true},
        ArgsRow{"image|new", R"({"rgba":"AQIDBA==","width":1,"height":1})", true},
        ArgsRow{"image|new", R"({"rgba":[1,2,3],"width":1,"height":1})", false},
        ArgsRow{"image|new", R"({"rgba":[1,2,3,4,5],"width":1,"height":1})", false},
        ArgsRow{"image|new", R"({"rgba":[1,2,3,256],"width":1,"height":1})", false},
        ArgsRow{"image|new", R"({"rgba":[1,2,3,-1],"width":1,"height":1})", false},
        ArgsRow{"image|new", R"({"rgba":"AQID!A==","width":1,"height":1})", false},
        ArgsRow{"image|new", R"({"rgba":[],"width":0,"height":0})", false},
        ArgsRow{"image|new", R"({"rgba":[],"width":5000,"height":1})", false},
        ArgsRow{"image|new", R"({"rgba":[],"width":4096,"height":4096})", false},
        ArgsRow{"image|new", R"({"rgba":[1,2,3,4],"width":1.5,"height":1})", false},
        ArgsRow{"image|new", R"({"rgba":{"0":1},"width":1,"height":1})", false},
        ArgsRow{"image|new", R"([1,2,3])", false}, ArgsRow{"image|new", "not json", false},
        ArgsRow{"image|from_bytes", R"({"bytes":[50,120,51]})", true},
        ArgsRow{"image|from_bytes", R"({"bytes":"Mngz"})", true},
        ArgsRow{"image|from_bytes", R"({"bytes":"garbage"})", false},
        ArgsRow{"image|from_bytes", R"({"bytes":[1,2,3]})", false},
        ArgsRow{"image|from_bytes", R"({"bytes":"NTAwMHgx"})", false},  // "5000x1"
        ArgsRow{"image|from_bytes", R"({})", false},
        ArgsRow{"image|from_path", R"({"path":"/etc/passwd"})", false},
        ArgsRow{"image|size", R"({"rid":"1"})", false}, ArgsRow{"image|size", R"({})", false},
        ArgsRow{"image|open", R"({})", false}, ArgsRow{"resources|close", R"({"rid":-1})", false},
        ArgsRow{"resources|open", R"({"rid":1})", false}));

INSTANTIATE_TEST_SUITE_P(
    Menus, ResourceArgs,
    testing::Values(
        ArgsRow{"menu|new", R"({"kind":"Menu"})", true},
        ArgsRow{"menu|new",
                R"({"kind":"MenuItem","options":{"text":"Open","enabled":false,)"
                R"("accelerator":"CmdOrCtrl+O"},"handler":{"__channel":3}})",
                true},
        ArgsRow{"menu|new", R"({"kind":"Check","options":{"text":"Bold","checked":true}})", true},
        ArgsRow{"menu|new",
                R"({"kind":"Icon","options":{"text":"Logo",)"
                R"("icon":{"rgba":[0,0,0,255],"width":1,"height":1}}})",
                true},
        ArgsRow{"menu|new", R"({"kind":"Predefined","options":{"item":"SelectAll"}})", true},
        ArgsRow{"menu|new",
                R"({"kind":"Submenu","options":{"text":"More","items":[)"
                R"({"text":"a"},{"item":"Separator"},{"text":"b","checked":false},)"
                R"({"kind":"Submenu","text":"c","items":[]}]}})",
                true},
        ArgsRow{"menu|new", R"({"kind":"Popup"})", false},
        ArgsRow{"menu|new", R"({"kind":"Menu","options":[]})", false},
        ArgsRow{"menu|new", R"({"kind":"MenuItem","options":{"text":5}})", false},
        ArgsRow{"menu|new", R"({"kind":"MenuItem","options":{"enabled":"yes"}})", false},
        ArgsRow{"menu|new", R"({"kind":"MenuItem","options":{"accelerator":"Ctrl+"}})", false},
        ArgsRow{"menu|new", R"({"kind":"MenuItem","options":{"accelerator":"Hyper+K"}})", false},
        ArgsRow{"menu|new", R"({"kind":"Predefined","options":{"item":"Quit"}})", false},
        ArgsRow{"menu|new", R"({"kind":"Predefined","options":{}})", false},
        ArgsRow{"menu|new",
                R"({"kind":"Icon","options":{"icon":{"rgba":[0],"width":1,"height":1}}})", false},
        ArgsRow{"menu|new", R"({"kind":"Icon","options":{"icon":99}})", false},
        ArgsRow{"menu|new", R"({"kind":"MenuItem","handler":7})", false},
        ArgsRow{"menu|new", R"({"kind":"MenuItem","handler":{"__channel":"7"}})", false},
        ArgsRow{"menu|new", R"({"kind":"Menu","options":{"items":{"text":"a"}}})", false},
        ArgsRow{"menu|new", R"({"kind":"Menu","options":{"items":[[1]]}})", false},
        ArgsRow{"menu|new", R"({"kind":"Menu","options":{"items":[{"kind":"Menu"}]}})", false},
        ArgsRow{"menu|new", R"({"kind":"Menu","options":{"items":[7]}})", false},
        ArgsRow{"menu|append", R"({"rid":1})", false},
        ArgsRow{"menu|text", R"({"rid":"x"})", false},
        ArgsRow{"menu|set_as_help_menu_for_nsapp", R"({"rid":1})", true},
        ArgsRow{"menu|set_as_windows_menu_for_nsapp", R"({})", true},
        ArgsRow{"menu|create_default", R"({})", true},
        ArgsRow{"menu|undo", R"({"rid":1})", false}));

INSTANTIATE_TEST_SUITE_P(
    Trays, ResourceArgs,
    testing::Values(ArgsRow{"tray|new", R"({})", true},
                    ArgsRow{"tray|new",
                            R"({"options":{"id":"t","tooltip":"Tip","title":"T","visible":false,)"
                            R"("menuOnLeftClick":false,)"
                            R"("icon":{"rgba":"AAAA/w==","width":1,"height":1}},)"
                            R"("handler":{"__channel":4}})",
                            true},
                    ArgsRow{"tray|new", R"({"options":{"tooltip":3}})", false},
                    ArgsRow{"tray|new", R"({"options":{"menu":77}})", false},
                    ArgsRow{"tray|new", R"({"options":{"visible":"no"}})", false},
                    ArgsRow{"tray|new", R"({"options":"t"})", false},
                    ArgsRow{"tray|new", R"({"handler":{"__channel":1,"x":2}})", false},
                    ArgsRow{"tray|get_by_id", R"({"id":"none"})", true},
                    ArgsRow{"tray|get_by_id", R"({})", false},
                    ArgsRow{"tray|remove_by_id", R"({"id":"none"})", true},
                    ArgsRow{"tray|set_temp_dir_path", R"({"path":"/tmp"})", true},
                    ArgsRow{"tray|set_visible", R"({"rid":1,"visible":true})", false},
                    ArgsRow{"tray|blink", R"({"rid":1})", false}));

TEST_F(Resources, MenuEntryCommandsCheckTheKindAndTheirValues) {
  const json item = ok(kService, "menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "a"}}}});
  const json check = ok(kService, "menu|new", {{"kind", "Check"}, {"options", {{"text", "b"}}}});
  const json bar = menu(kService, json::object());
  struct Row {
    const json& target;
    const char* command;
    json args;
    bool accepted;
  };
  const std::vector<Row> rows{
      {item, "set_text", {{"text", "A"}}, true},
      {item, "set_text", {{"text", 1}}, false},
      {item, "set_text", json::object(), false},
      {item, "set_enabled", {{"enabled", false}}, true},
      {item, "set_enabled", {{"enabled", 0}}, false},
      {item, "set_accelerator", {{"accelerator", "Alt+F4"}}, true},
      {item, "set_accelerator", {{"accelerator", nullptr}}, true},
      {item, "set_accelerator", {{"accelerator", "F25"}}, false},
      {item, "set_checked", {{"checked", true}}, false},
      {item, "set_icon", {{"icon", nullptr}}, false},
      {item, "append", {{"items", json::array()}}, false},
      {item, "text", {{"kind", "Check"}}, false},
      {item, "text", {{"kind", "Whatever"}}, false},
      {item, "text", {{"kind", "MenuItem"}}, true},
      {check, "set_checked", {{"checked", true}}, true},
      {check, "set_checked", {{"checked", "true"}}, false},
      {check, "is_checked", json::object(), true},
      {bar, "text", json::object(), false},
      {bar, "set_enabled", {{"enabled", true}}, false},
      {bar, "popup", {{"at", {{"x", 10}, {"y", 20}}}}, true},
      {bar, "popup", {{"at", {{"x", "10"}}}}, false},
      {bar, "popup", {{"window", "nowhere"}}, false},
      {bar, "set_as_window_menu", {{"window", 3}}, false},
      {bar, "set_as_window_menu", {{"window", "nowhere"}}, false},
      {item, "set_as_window_menu", json::object(), false},
  };
  for (const auto& row : rows) {
    json args = row.args;
    args["rid"] = row.target[0];
    SCOPED_TRACE(std::string(row.command) + " " + args.dump());
    EXPECT_EQ(
        std::holds_alternative<json>(call(kService, std::string("menu|") + row.command, args)),
        row.accepted);
  }
  EXPECT_EQ(ok(kService, "menu|text", {{"rid", item[0]}}), "A");
  EXPECT_EQ(ok(kService, "menu|is_enabled", {{"rid", item[0]}}), false);
  EXPECT_EQ(ok(kService, "menu|is_checked", {{"rid", check[0]}}), true);
}

TEST_F(Resources, MenuEntryRefusalsNameTheCommandOrWhatTheKindLacks) {
  const json item = ok(kService, "menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "a"}}}});
  const json bar = menu(kService, json::object());
  struct Row {
    const json& target;
    const char* command;
    const char* refusal;
  };
  // The kind is checked before any argument: `insert` has no position here.
  const std::vector<Row> rows{
      {item, "undo", "command plugin:menu|undo not found"},
      {bar, "undo", "command plugin:menu|undo not found"},
      {item, "insert", "invalid args for command insert: a MenuItem has no entries"},
      {item, "items", "invalid args for command items: a MenuItem has no entries"},
      {item, "popup", "invalid args for command popup: a MenuItem has no entries to show"},
      {bar, "text", "invalid args for command text: a Menu has no text"},
      {bar, "set_enabled", "invalid args for command set_enabled: a Menu has no enabled state"},
      {item, "is_checked", "invalid args for command is_checked: a MenuItem has no check mark"},
      {bar, "set_accelerator",
       "invalid args for command set_accelerator: a Menu has no accelerator"},
      {item, "set_icon", "invalid args for command set_icon: a MenuItem has no icon"},
      {item, "set_as_app_menu",
       "invalid args for command set_as_app_menu: only a Menu becomes a window's menu"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(refused(kService, std::string("menu|") + row.command, {{"rid", row.target[0]}}),
              row.refusal);
  }
}

TEST_F(Resources, PopupNeedsTheWindowOnScreen) {
  const json bar = menu(kService, {{"items", {{{"text", "a"}}}}});
  host.shown = false;
  EXPECT_EQ(refused(kService, "menu|popup", {{"rid", bar[0]}}), "window main is not shown");
  host.shown = true;
  ok(kService, "menu|popup",
     {{"rid", bar[0]}, {"window", "welcome"}, {"at", {{"x", 3}, {"y", 4}}}});
  ASSERT_EQ(host.popups.size(), 2u);
  EXPECT_EQ(host.popups[1].label, "welcome");
  EXPECT_EQ(host.popups[1].menu.items.at(0).text, "a");
  EXPECT_EQ(host.popups[1].at->y, 4);
}

TEST_F(Resources, ImagesRoundTrip) {
  const auto rid =
      ok(kService, "image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 1}, {"height", 2}});
  EXPECT_EQ(ok(kService, "image|size", {{"rid", rid}}), json({{"width", 1}, {"height", 2}}));
  EXPECT_EQ(ok(kService, "image|rgba", {{"rid", rid}}), json({1, 2, 3, 4, 5, 6, 7, 8}));
  const auto decoded = ok(kService, "image|from_bytes", {{"bytes", "Mngz"}});  // "2x3"
  EXPECT_EQ(ok(kService, "image|size", {{"rid", decoded}}), json({{"width", 2}, {"height", 3}}));
  EXPECT_EQ(ok(kService, "image|rgba", {{"rid", decoded}}).size(), 24u);
  EXPECT_EQ(refused(kService, "image|from_path", {{"path", "/x.png"}}),
            "plugin:image|from_path is refused: pages do not read picture files; pass the "
            "picture's bytes to plugin:image|from_bytes");
  // An image rid is an icon; a menu rid is not.
  const json bar = menu(kService, json::object());
  ok(kService, "menu|new", {{"kind", "Icon"}, {"options", {{"icon", rid}}}});
  EXPECT_NE(refused(kService, "menu|new", {{"kind", "Icon"}, {"options", {{"icon", bar[0]}}}})
                .find("not an image"),
            std::string::npos);
}

TEST_F(Resources, AWindowHoldsABoundedNumberOfResources) {
  for (std::size_t i = 0; i < platform::resources::kMaxResourcesPerWindow; ++i) image(kService);
  EXPECT_EQ(refused(kService, "image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}),
            "window main holds too many resources (at most 4096)");
  // Another window has its own room; a menu with entries needs room for all of them.
  image(kWelcome);
  resources.drop_window_pages("main");
  for (std::size_t i = 0; i + 2 < platform::resources::kMaxResourcesPerWindow; ++i) image(kService);
  EXPECT_FALSE(std::holds_alternative<json>(
      call(kService, "menu|new",
           {{"kind", "Menu"}, {"options", {{"items", {{{"text", "a"}}, {{"text", "b"}}}}}}})));
  EXPECT_EQ(resources.size(), platform::resources::kMaxResourcesPerWindow - 2 + 1);
}

TEST_F(Resources, NestedOptionsHaveABoundedDepth) {
  auto nested = [](std::size_t levels) {
    json options{{"text", "leaf"}};
    for (std::size_t i = 0; i < levels; ++i) options = {{"text", "sub"}, {"items", {options}}};
    return json{{"kind", "Menu"}, {"options", {{"items", {options}}}}};
  };
  EXPECT_TRUE(std::holds_alternative<json>(call(kService, "menu|new", nested(14))));
  EXPECT_FALSE(std::holds_alternative<json>(call(kService, "menu|new", nested(15))));
}

// --- the menu model ----------------------------------------------------------------------------

class MenuModel : public Resources {
 protected:
  json entry(const char* text) {
    return ok(kService, "menu|new", {{"kind", "MenuItem"}, {"options", {{"text", text}}}});
  }
  json handle(const json& made, const char* kind = "MenuItem") { return {made[0], kind}; }
  std::vector<std::string> texts(const json& menu_made) {
    std::vector<std::string> out;
    for (const auto& h : ok(kService, "menu|items", {{"rid", menu_made[0]}}))
      out.push_back(ok(kService, "menu|text", {{"rid", h[0]}}));
    return out;
  }
};

TEST_F(MenuModel, InsertPositions) {
  struct Row {
    json position;
    std::vector<std::string> after;  // empty: refused
  };
  const std::vector<Row> rows{
      {0, {"x", "a", "b"}},
      {1, {"a", "x", "b"}},
      {2, {"a", "b", "x"}},
      {3, {}},
      {-1, {}},
      {"1", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.position.dump());
    const json bar = menu(kService, {{"items", {{{"text", "a"}}, {{"text", "b"}}}}});
    const json x = entry("x");
    Answer answer = call(kService, "menu|insert",
                         {{"rid", bar[0]}, {"items", handle(x)}, {"position", row.position}});
    EXPECT_EQ(std::holds_alternative<json>(answer), !row.after.empty());
    const std::vector<std::string> unchanged{"a", "b"};
    EXPECT_EQ(texts(bar), row.after.empty() ? unchanged : row.after);
  }
}

TEST_F(MenuModel, AppendPrependRemove) {
  const json bar = menu(kService, {{"items", {{{"text", "m"}}}}});
  const json a = entry("a"), b = entry("b"), c = entry("c");
  ok(kService, "menu|append", {{"rid", bar[0]}, {"items", {handle(a), handle(b)}}});
  ok(kService, "menu|prepend", {{"rid", bar[0]}, {"kind", "Menu"}, {"items", handle(c)}});
  EXPECT_EQ(texts(bar), (std::vector<std::string>{"c", "m", "a", "b"}));

  ok(kService, "menu|remove", {{"rid", bar[0]}, {"item", handle(a)}});
  EXPECT_EQ(texts(bar), (std::vector<std::string>{"c", "m", "b"}));
  EXPECT_NE(refused(kService, "menu|remove", {{"rid", bar[0]}, {"item", handle(a)}})
                .find("is not an entry of menu"),
            std::string::npos);

  struct Row {
    json position;
    json removed_text;  // null: nothing removed
  };
  for (const Row& row : {Row{5, nullptr}, Row{3, nullptr}, Row{1, "m"}, Row{0, "c"}}) {
    SCOPED_TRACE(row.position.dump());
    const json removed =
        ok(kService, "menu|remove_at", {{"rid", bar[0]}, {"position", row.position}});
    if (row.removed_text.is_null())
      EXPECT_TRUE(removed.is_null());
    else
      EXPECT_EQ(ok(kService, "menu|text", {{"rid", removed[0]}}), row.removed_text);
  }
  EXPECT_EQ(texts(bar), (std::vector<std::string>{"b"}));
  EXPECT_FALSE(std::holds_alternative<json>(
      call(kService, "menu|remove_at", {{"rid", bar[0]}, {"position", "0"}})));
}

TEST_F(MenuModel, NestedEntriesGetTheirOwnRids) {
  const json existing = entry("kept");
  const json bar = menu(kService, {{"items",
                                    {{{"id", "file"},
                                      {"text", "File"},
                                      {"items",
                                       {{{"id", "open"}, {"text", "Open"}},
                                        {{"item", "Separator"}},
                                        {{"text", "Wrap"}, {"checked", true}},
                                        handle(existing)}}}}}});
  const json top = ok(kService, "menu|items", {{"rid", bar[0]}});
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0][1], "Submenu");
  EXPECT_EQ(ok(kService, "menu|get", {{"rid", bar[0]}, {"id", "file"}}), top[0]);
  EXPECT_TRUE(ok(kService, "menu|get", {{"rid", bar[0]}, {"id", "open"}}).is_null())
      << "get looks at direct entries only";
  const json inner = ok(kService, "menu|items", {{"rid", top[0][0]}});
  std::vector<std::string> kinds;
  for (const auto& h : inner) kinds.push_back(h[1]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"MenuItem", "Predefined", "Check", "MenuItem"}));
  EXPECT_EQ(inner[3], handle(existing));
  EXPECT_EQ(ok(kService, "menu|text", {{"rid", inner[1][0]}}), "");
  // An entry without an id is named by its rid.
  EXPECT_EQ(ok(kService, "menu|get",
               {{"rid", top[0][0]}, {"id", std::to_string(inner[2][0].get<int>())}}),
            inner[2]);

  // Closing an entry's handle keeps it in its menu; listing the menu hands it out again.
  ok(kService, "resources|close", {{"rid", inner[0][0]}});
  EXPECT_EQ(ok(kService, "menu|items", {{"rid", top[0][0]}})[0], inner[0]);
  EXPECT_EQ(ok(kService, "menu|text", {{"rid", inner[0][0]}}), "Open");
}

TEST_F(MenuModel, AMenuCannotHoldItselfOrAnotherMenu) {
  const json outer = ok(kService, "menu|new", {{"kind", "Submenu"}, {"options", {{"text", "o"}}}});
  const json inner = ok(
      kService, "menu|new",
      {{"kind", "Submenu"}, {"options", {{"text", "i"}, {"items", {handle(outer, "Submenu")}}}}});
  EXPECT_EQ(
      refused(kService, "menu|append", {{"rid", outer[0]}, {"items", handle(inner, "Submenu")}}),
      "invalid args for command append: a menu cannot hold itself");
  EXPECT_EQ(
      refused(kService, "menu|append", {{"rid", outer[0]}, {"items", handle(outer, "Submenu")}}),
      "invalid args for command append: a menu cannot hold itself");
  const json bar = menu(kService, json::object());
  EXPECT_EQ(refused(kService, "menu|append", {{"rid", outer[0]}, {"items", handle(bar, "Menu")}}),
            "invalid args for command append: a Menu cannot be an entry of another menu");
}

TEST_F(MenuModel, ShownMenuFollowsTheModel) {
  const json bar = menu(
      kService,
      {{"items",
        {{{"id", "edit"},
          {"text", "Edit"},
          {"items",
           {{{"item", "Copy"}},
            {{"item", "Separator"}},
            {{"id", "bold"}, {"text", "Bold"}, {"checked", false}, {"accelerator", "Ctrl+B"}}}}}}}},
      5);
  ok(kService, "menu|set_as_app_menu", {{"rid", bar[0]}});
  ASSERT_TRUE(host.page_menus["main"].has_value());
  const Menu& shown = *host.page_menus["main"];
  ASSERT_EQ(shown.items.size(), 1u);
  const auto& edit = shown.items[0];
  EXPECT_EQ(edit.kind, MenuItemKind::Submenu);
  ASSERT_EQ(edit.items.size(), 3u);
  EXPECT_EQ(edit.items[0].kind, MenuItemKind::Predefined);
  EXPECT_EQ(edit.items[0].role, platform::PredefinedItem::Copy);
  EXPECT_EQ(edit.items[1].kind, MenuItemKind::Separator);
  EXPECT_EQ(edit.items[2].kind, MenuItemKind::Check);
  EXPECT_EQ(edit.items[2].accelerator,
            (platform::Accelerator{platform::Accelerator::kControl, "b"}));

  // A change to an entry reaches the window; a call that changes nothing shown pushes nothing.
  const auto bold = edit.items[2].resource;
  const int pushes = host.menu_pushes;
  ok(kService, "menu|set_checked", {{"rid", bold}, {"checked", true}});
  EXPECT_EQ(host.menu_pushes, pushes + 1);
  EXPECT_TRUE(host.page_menus["main"]->items[0].items[2].checked);
  ok(kService, "menu|items", {{"rid", bar[0]}});
  EXPECT_EQ(host.menu_pushes, pushes + 1);

  // A click toggles the check item and reaches the item's channel with its id.
  resources.menu_activated(bold, false);
  EXPECT_EQ(ok(kService, "menu|is_checked", {{"rid", bold}}), false);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].label, "main");
  EXPECT_EQ(host.sent[0].channel, 5u);
  EXPECT_EQ(host.sent[0].payload, "bold");
  // Predefined items are the framework's own: no click reaches the page.
  resources.menu_activated(host.page_menus["main"]->items[0].items[0].resource, std::nullopt);
  EXPECT_EQ(host.sent.size(), 1u);
}

TEST_F(MenuModel, ShownMenusAreBounded) {
  // Every submenu holds the next one many times: the shown form stops at its entry budget.
  json previous = ok(kService, "menu|new", {{"kind", "Submenu"}, {"options", {{"text", "leaf"}}}});
  for (int level = 0; level < 6; ++level) {
    json entries = json::array();
    for (int i = 0; i < 20; ++i) entries.push_back(handle(previous, "Submenu"));
    previous = ok(kService, "menu|new",
                  {{"kind", "Submenu"}, {"options", {{"text", "s"}, {"items", entries}}}});
  }
  const json bar = menu(kService, {{"items", {handle(previous, "Submenu")}}});
  ok(kService, "menu|set_as_window_menu", {{"rid", bar[0]}});
  std::size_t count = 0;
  std::function<void(const std::vector<platform::MenuItem>&)> walk =
      [&](const std::vector<platform::MenuItem>& items) {
        for (const auto& item : items) {
          ++count;
          walk(item.items);
        }
      };
  walk(host.page_menus["main"]->items);
  EXPECT_EQ(count, platform::resources::kMaxShownEntries);
}

TEST_F(MenuModel, DefaultMenuIsTheEditMenu) {
  const json made = ok(kService, "menu|create_default");
  const json top = ok(kService, "menu|items", {{"rid", made[0]}});
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(ok(kService, "menu|text", {{"rid", top[0][0]}}), "Edit");
  EXPECT_EQ(texts(json::array({top[0][0]})),
            (std::vector<std::string>{"Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"}));
}

// --- trays -------------------------------------------------------------------------------------

TEST_F(Resources, TraysByIdAndTheirLook) {
  const json bar = menu(kService, {{"items", {{{"text", "Quit"}}}}});
  const json made = ok(kService, "tray|new",
                       {{"options", {{"id", "page-tray"}, {"tooltip", "Hi"}, {"menu", bar[0]}}},
                        {"handler", {{"__channel", 9}}}});
  EXPECT_EQ(made[1], "page-tray");
  const auto rid = made[0].get<std::uint64_t>();
  ASSERT_TRUE(host.trays.contains(rid));
  EXPECT_EQ(host.trays[rid].tooltip, "Hi");
  EXPECT_TRUE(host.trays[rid].menu_on_left_click);
  EXPECT_EQ(host.trays[rid].menu->items.at(0).text, "Quit");
  EXPECT_EQ(refused(kService, "tray|new", {{"options", {{"id", "page-tray"}}}}),
            "invalid args for command new: a tray with id page-tray exists");

  EXPECT_EQ(ok(kService, "tray|get_by_id", {{"id", "page-tray"}}), rid);
  EXPECT_TRUE(ok(kOtherOrigin, "tray|get_by_id", {{"id", "page-tray"}}).is_null());

  ok(kService, "tray|set_tooltip", {{"rid", rid}, {"tooltip", nullptr}});
  ok(kService, "tray|set_title", {{"rid", rid}, {"title", "Title"}});
  ok(kService, "tray|set_visible", {{"rid", rid}, {"visible", false}});
  ok(kService, "tray|set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", false}});
  ok(kService, "tray|set_icon", {{"rid", rid}, {"icon", image(kService)}});
  ok(kService, "tray|set_icon_as_template", {{"rid", rid}, {"asTemplate", true}});
  // A refused setter changes nothing.
  EXPECT_FALSE(
      std::holds_alternative<json>(call(kService, "tray|set_menu", {{"rid", rid}, {"menu", 999}})));
  EXPECT_FALSE(std::holds_alternative<json>(
      call(kService, "tray|set_title", {{"rid", rid}, {"title", false}})));
  EXPECT_TRUE(host.trays[rid].menu.has_value());
  EXPECT_EQ(host.trays[rid].title, "Title");
  ok(kService, "tray|set_menu", {{"rid", rid}, {"menu", nullptr}});
  EXPECT_FALSE(std::holds_alternative<json>(call(kService, "tray|set_visible", {{"rid", rid}})));
  const TrayLook& look = host.trays[rid];
  EXPECT_EQ(look.tooltip, "");
  EXPECT_EQ(look.title, "Title");
  EXPECT_FALSE(look.visible);
  EXPECT_FALSE(look.menu_on_left_click);
  EXPECT_EQ(look.icon->width, 1);
  EXPECT_FALSE(look.menu.has_value());

  resources.tray_event(rid, {true, platform::resources::MouseButton::Right, {12, 34}});
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].channel, 9u);
  EXPECT_EQ(host.sent[0].payload, json::parse(R"({"type":"DoubleClick","id":"page-tray",)"
                                              R"("button":"Right","position":{"x":12,"y":34}})"));

  ok(kOtherOrigin, "tray|remove_by_id", {{"id", "page-tray"}});
  EXPECT_TRUE(host.trays.contains(rid)) << "another page's tray stays";
  ok(kService, "tray|remove_by_id", {{"id", "page-tray"}});
  EXPECT_FALSE(host.trays.contains(rid));
  EXPECT_TRUE(ok(kService, "tray|get_by_id", {{"id", "page-tray"}}).is_null());
  resources.tray_event(rid, {});
  EXPECT_EQ(host.sent.size(), 1u);
}

// --- accelerators ------------------------------------------------------------------------------

TEST(Accelerator, Texts) {
  using platform::Accelerator;
  struct Row {
    const char* text;
    std::optional<Accelerator> parsed;
  };
  const std::vector<Row> rows{
      {"CmdOrCtrl+Shift+K", Accelerator{Accelerator::kControl | Accelerator::kShift, "k"}},
      {"ctrl+alt+delete", Accelerator{Accelerator::kControl | Accelerator::kAlt, "Delete"}},
      {"Super+1", Accelerator{Accelerator::kSuper, "1"}},
      {"F5", Accelerator{0, "F5"}},
      {"Shift+F24", Accelerator{Accelerator::kShift, "F24"}},
      {"Alt+PageDown", Accelerator{Accelerator::kAlt, "Page_Down"}},
      {"Ctrl+Plus", Accelerator{Accelerator::kControl, "plus"}},
      {"Ctrl+=", Accelerator{Accelerator::kControl, "equal"}},
      {"Option+Enter", Accelerator{Accelerator::kAlt, "Return"}},
      {"", std::nullopt},
      {"Ctrl", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"+K", std::nullopt},
      {"Ctrl++", std::nullopt},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"F100", std::nullopt},
      {"K+Ctrl", std::nullopt},
      {"Hyper+K", std::nullopt},
      {"Ctrl+KK", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(platform::parse_accelerator(row.text), row.parsed);
  }
}

}  // namespace
