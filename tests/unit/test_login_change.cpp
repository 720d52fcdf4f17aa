// Login changes and navigation reports from the service page: the login flag, both menus and the
// tray following the last change whatever order the rebuilds finish in, the mini window made once
// logged in, and the history items following the main window's address.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "main/endpoints.hpp"
#include "main/menus/menu_events.hpp"
#include "main/windows/main_window.hpp"
#include "main/windows/mini_window.hpp"
#include "menu/app_menu.hpp"
#include "menu/login_menus.hpp"
#include "menu/menu_text.hpp"
#include "menu/tray_menu.hpp"
#include "platform/url.hpp"
#include "support/fake_app.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

using platform::Menu;

// "id text" per plain item, "-" per separator.
std::vector<std::string> outline(const Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items)
    out.push_back(item.kind == platform::MenuItemKind::Separator ? "-" : item.id + " " + item.text);
  return out;
}

nlohmann::json english() {
  std::ifstream in(std::string(TAROVA_SOURCE_DIR) + "/pages/src/langs/en.json");
  return nlohmann::json::parse(in);
}

bool has_item(const Menu& menu, const std::string& id) {
  for (const auto& item : menu.items) {
    if (item.id == id) return true;
    for (const auto& inner : item.items)
      if (inner.id == id) return true;
  }
  return false;
}

// Runs the steps that other threads hand to the loop until `steps` more have run and those
// threads have left.
void settle(FakeApp& app, int steps) {
  const int target = app.waited_steps + steps;
  ASSERT_TRUE(app.pump_until([&] { return app.waited_steps >= target && app.no_waiters(); }));
}

TEST(TrayMenu, BothFormsInEnglish) {
  const auto table = english();
  auto lookup = [&](std::string_view ns, std::string_view key) {
    return menu::menu_text(table, ns, key);
  };
  const std::vector<std::string> head = {"text Text translation",
                                         "image Image translation",
                                         "docs Document translation",
                                         "website Website translation",
                                         "-",
                                         "screen_capture Capture and Translate Image",
                                         "-"};
  for (bool logged_in : {true, false}) {
    auto built = menu::tray_menu_model(logged_in, lookup);
    ASSERT_TRUE(std::holds_alternative<Menu>(built));
    auto expected = head;
    expected.push_back(logged_in ? "logout Log out" : "login Log In");
    expected.insert(expected.end(), {"setting Settings", "-", "quit Exit"});
    EXPECT_EQ(outline(std::get<Menu>(built)), expected) << logged_in;
  }
  auto missing = menu::tray_menu_model(true, [&](std::string_view ns, std::string_view key) {
    return key == "LOGOUT" ? std::nullopt : menu::menu_text(table, ns, key);
  });
  ASSERT_TRUE(std::holds_alternative<menu::MissingText>(missing));
  EXPECT_EQ(std::get<menu::MissingText>(missing).key, "LOGOUT");
}

TEST(LoginMenus, TheLastChangeWinsWhateverOrderTheRebuildsReachTheLoop) {
  testing_support::install_language_tables();
  // The order in which the three rebuilds' steps run on the main loop, by the change they came
  // from; the changes are, in order: logged out, logged in, logged out.
  struct Row {
    const char* name;
    bool newest_first;
  };
  for (const Row& row : {Row{"in order", false}, Row{"last first", true}}) {
    SCOPED_TRACE(row.name);
    FakeApp app{MainLoop::Pumped};
    app.add_window(labels::kMain, true);
    app.tray = false;
    for (bool state : {false, true, false}) menu::spawn_login_menus(app, state);
    ASSERT_TRUE(app.wait_until_queued(3));
    while (row.newest_first ? app.pump_newest() : app.pump_one()) {
    }
    settle(app, 0);
    ASSERT_TRUE(app.windows[labels::kMain].menu);
    EXPECT_FALSE(has_item(*app.windows[labels::kMain].menu, "logout")) << "the logged-out form";
    ASSERT_TRUE(app.tray_menu);
    EXPECT_TRUE(has_item(*app.tray_menu, "login"));
    EXPECT_FALSE(app.tray) << "hidden while logged out";
  }
}

TEST(LoginMenus, AnEarlierChangeReachingTheLoopLastChangesNothing) {
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain, true);
  menu::spawn_login_menus(app, false);
  ASSERT_TRUE(app.wait_until_queued(1));
  menu::spawn_login_menus(app, true);
  ASSERT_TRUE(app.wait_until_queued(2));
  app.pump_newest();  // the logged-in change is applied
  EXPECT_TRUE(app.tray);
  EXPECT_TRUE(has_item(*app.tray_menu, "logout"));
  EXPECT_TRUE(has_item(*app.windows[labels::kMain].menu, "logout"));
  app.pump_one();  // the logged-out one comes late and is dropped
  settle(app, 0);
  EXPECT_TRUE(app.tray);
  EXPECT_TRUE(has_item(*app.tray_menu, "logout"));
  EXPECT_TRUE(has_item(*app.windows[labels::kMain].menu, "logout"));
}

TEST(LoginMenus, HidingTheTrayHoldsUntilTheNextLoginChange) {
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain, true);
  menu::spawn_login_menus(app, true);
  ASSERT_TRUE(app.wait_until_queued(1));
  menu::hide_tray_icon(app);  // an update begins while the rebuild is under way
  settle(app, 1);
  EXPECT_FALSE(app.tray);
  EXPECT_TRUE(has_item(*app.tray_menu, "logout")) << "the menu follows the change all the same";
  menu::spawn_login_menus(app, true);
  settle(app, 1);
  EXPECT_TRUE(app.tray);
}

TEST(LoginChange, PayloadFormsSetTheFlagOrChangeNothing) {
  struct Row {
    const char* payload;
    std::optional<bool> state;  // none: refused
  };
  const std::vector<Row> rows = {
      {R"({"isLogin":true})", true},
      {R"({"is_login":true})", true},
      {R"([false])", false},
      {R"({"is_login":false,"more":[1,2]})", false},
      {R"({"is_login":true,"isLogin":true})", std::nullopt},
      {R"([])", std::nullopt},
      {R"([true,false])", std::nullopt},
      {R"(true)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"({"is_login":"true"})", std::nullopt},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[true]]]]]]]]]]]]]]"
       "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       std::nullopt},
  };
  testing_support::install_language_tables();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    for (bool before : {false, true}) {
      FakeApp app{MainLoop::Pumped};
      app.add_window(labels::kMain, true);
      app.tray = before;
      app::set_login_flag(before);
      app::on_login_changed(app, row.payload);
      settle(app, row.state ? (*row.state ? 2 : 1) : 0);
      const bool expected = row.state.value_or(before);
      EXPECT_EQ(app::login_flag(), expected);
      EXPECT_EQ(app::is_logged_in(), expected);
      EXPECT_EQ(app.tray, expected);
      EXPECT_EQ(app.tray_menu.has_value(), row.state.has_value()) << "refused: no rebuild";
      const bool mini_made = !app.created.empty() && app.created.back().label == labels::kMini;
      EXPECT_EQ(mini_made, row.state == true);
    }
  }
  app::set_login_flag(false);
}

TEST(LoginChange, TheMiniWindowIsMadeOnceAndOnlyWhenLoggedIn) {
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain, true);
  app::on_login_changed(app, R"({"isLogin":false})");
  settle(app, 1);
  EXPECT_FALSE(app.has(labels::kMini));
  app::on_login_changed(app, R"({"isLogin":true})");
  settle(app, 2);
  ASSERT_TRUE(app.has(labels::kMini));
  EXPECT_FALSE(app.windows[labels::kMini].visible) << "built hidden";
  app::on_login_changed(app, R"({"isLogin":true})");
  app::on_login_changed(app, R"({"isLogin":false})");
  settle(app, 2);
  int builds = 0;
  for (const auto& options : app.created) builds += options.label == labels::kMini;
  EXPECT_EQ(builds, 1) << "a mini window that exists starts no build";
  EXPECT_TRUE(app.has(labels::kMini)) << "logging out leaves it";
  app::set_login_flag(false);
}

TEST(MiniWindow, StartUrlReturnsToTheMiniPage) {
  const std::string base = "https://web.example";
  const std::string start = app::mini_start_url(base);
  EXPECT_EQ(start,
            "https://web.example/login?url=https%3A%2F%2Fweb.example%2Fmini%3Fsl%3Dauto%26tl%3D"
            "auto%26text%3D");
  auto url = platform::Url::parse(start);
  ASSERT_TRUE(url);
  const std::string query = url->query().value_or("");
  ASSERT_TRUE(query.starts_with("url="));
  EXPECT_EQ(platform::percent_decode(query.substr(4)), base + "/mini?sl=auto&tl=auto&text=");
}

TEST(MiniWindow, SettingsAndUserAgent) {
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain);
  app::create_mini_window(app, "");  // no user agent was ever reported
  ASSERT_EQ(app.created.size(), 1u);
  const auto& o = app.created[0];
  EXPECT_EQ(o.label, labels::kMini);
  EXPECT_EQ(o.url, app::mini_start_url(app::web_server_url()));
  EXPECT_EQ(o.title, "Tarova Didi");
  ASSERT_TRUE(o.min_size && o.max_size);
  EXPECT_EQ(o.min_size->width, 400);
  EXPECT_EQ(o.min_size->height, 645);
  EXPECT_EQ(o.max_size->width, 400);
  EXPECT_EQ(o.max_size->height, 890);
  EXPECT_TRUE(o.resizable);
  EXPECT_FALSE(o.minimizable);
  EXPECT_FALSE(o.maximizable);
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.center);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_TRUE(o.skip_taskbar);
  EXPECT_FALSE(o.menu);
  EXPECT_TRUE(o.init_scripts.empty());
  EXPECT_TRUE(o.user_agent.starts_with(" ZuroDesktop,TarovaDidiApp/WIN,v")) << o.user_agent;
  app::create_mini_window(app, "Agent/1.0");  // the label is taken: nothing new
  EXPECT_EQ(app.windows.count(labels::kMini), 1u);
  EXPECT_EQ(app.created.back().user_agent.rfind("Agent/1.0 ZuroDesktop,", 0), 0u);
}

TEST(NavigationChange, HistoryItemsFollowTheAddressByItsText) {
  const std::string b = "https://web.example";
  struct Row {
    std::string url;
    bool enabled;
  };
  const std::vector<Row> rows = {
      {b + "/", false},
      {b, true},
      {b + "/#top", true},
      {b + "/?sl=auto&tl=auto&text=", false},
      {b + "/?", false},
      {b + "/image", false},
      {b + "/images/x", false},
      {b + "/imagery", false},
      {b + "/docs", false},
      {b + "/docs/a?b", false},
      {b + "/website", true},
      {b + "/login?url=x", true},
      {b + "/mini?sl=auto", true},
      {"http://web.example/", true},
      {"https://WEB.example/", true},
      {"https://other.example/", true},
      {"", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(menu::history_items_enabled(row.url, b), row.enabled) << row.url;
}

TEST(NavigationChange, ReportsSetTheFlagAndBothItemsOrChangeNothing) {
  testing_support::install_language_tables();
  const std::string b = app::web_server_url();
  struct Row {
    std::string payload;
    std::optional<bool> enabled;  // none: refused
  };
  const std::vector<Row> rows = {
      {nlohmann::json{{"url", b + "/"}}.dump(), false},
      {nlohmann::json::array({b + "/"}).dump(), false},
      {nlohmann::json{{"url", b + "/website"}}.dump(), true},
      {R"({"url":5})", std::nullopt},
      {R"({"url":"a","url":"b"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    for (bool before : {false, true}) {
      FakeApp app{MainLoop::Pumped};
      app.add_window(labels::kMain, true);
      menu::set_history_nav_enabled(before);
      // Logged out: the rebuilt menu would enable both items, the report still decides.
      menu::apply_app_menu(app, false);
      for (int i : {0, 1}) app.windows[labels::kMain].menu->items[i].enabled = before;
      app::on_navigation_changed(app, row.payload);
      app.pump();
      const bool expected = row.enabled.value_or(before);
      EXPECT_EQ(menu::history_nav_enabled(), expected);
      EXPECT_EQ(app.windows[labels::kMain].menu->items[0].enabled, expected);
      EXPECT_EQ(app.windows[labels::kMain].menu->items[1].enabled, expected);
    }
  }
  menu::set_history_nav_enabled(true);
}

}  // namespace
