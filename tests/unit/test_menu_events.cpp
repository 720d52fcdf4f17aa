// The menus' clicks: what each item id does, in which order its events reach the main window's
// page, which addresses go to the browser, and the tray's activation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "main/endpoints.hpp"
#include "main/menus/menu_events.hpp"
#include "main/menus/open_browser.hpp"
#include "platform/url.hpp"
#include "support/fake_app.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

// Runs menu and tray clicks against a FakeApp and compares everything they cause. For a menu item,
// click sets up the windows, sends one id through on_menu_event with a recording browser launcher,
// pumps the main loop and gathers the effects into one value that the tables compare field by
// field. The last test calls open_browser_failure directly, with a launcher whose answer each row
// chooses.
struct Outcome {
  std::vector<std::string> sent;    // "target event payload", in order
  std::vector<std::string> opened;  // addresses handed to the browser
  std::string shown;                // the visible windows, "*" after the focused one
  std::string main_script;          // the script run in main's page, if any
  std::string capture;              // the capture window: "hidden", "shown" or "gone"
  std::vector<int> exits;
};

// Starts from a new FakeApp each time, so no click sees the effects of another. The windows start
// hidden, which makes each label in the result one that the click brought up.
Outcome click(const std::string& id) {
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain).skip_taskbar = true;
  app.add_window(labels::kInfo);
  app.add_window(labels::kSetting);
  app.add_window("capture-0");
  Outcome out;
  app::on_menu_event(app, id, [&](const std::string& url) { out.opened.push_back(url); });
  // Some effects wait for the main loop, such as destroying the capture window, so the results are
  // read only after it has run.
  app.pump();
  for (const auto& s : app.sent) out.sent.push_back(s.target + " " + s.event + " " + s.payload);
  for (const auto& [label, w] : app.windows) {
    // The capture window is left out because it has its own field, which also tells hidden from
    // destroyed.
    if (!w.visible || label == "capture-0") continue;
    if (!out.shown.empty()) out.shown += " ";
    out.shown += label + (w.focused ? "*" : "");
  }
  if (app.has(labels::kMain) && !app.windows[labels::kMain].scripts.empty())
    out.main_script = app.windows[labels::kMain].scripts.back().first;
  // Existence is asked first, since a destroyed window has no visibility to read.
  out.capture = !app.has("capture-0")              ? "gone"
                : app.windows["capture-0"].visible ? "shown"
                                                   : "hidden";
  out.exits = app.exit_requests;
  return out;
}

// Builds the expected log entry as one string, so the key order of the payload is compared too.
std::string log(const std::string& area) {
  return "main onLogClick {\"ksc\":\"desktop\",\"area\":\"" + area + "\"}";
}

TEST(MenuEvents, EachItemDoesWhatItsIdSays) {
  const std::string base = app::web_server_url();
  // The address is itself the value of a query parameter, so it is escaped to keep its own ":" and
  // "/" apart from those of the outer address.
  const std::string encoded_base = platform::percent_encode(base, platform::EncodeSet::Unreserved);
  struct Row {
    std::string id;
    std::vector<std::string> sent;
    std::vector<std::string> opened;
    std::string shown;
    // The defaults describe a click that leaves the capture window hidden and does not exit, so
    // only the rows that differ spell these out.
    std::string capture = "hidden";
    std::vector<int> exits = {};
  };
  // The payload is a JSON string, which is why each path below stands in its own quotes.
  const std::string nav = "main onNavigateUrl ";
  // Where an item logs and also sends a second event, the log entry comes first. The login and
  // history items log nothing, and "translation" logs the same area as "account". Opening a
  // browser address leaves main hidden. Ids match exactly, so "HOME", a trailing space and an
  // empty id have no effect.
  const std::vector<Row> rows = {
      {"history_back", {}, {}, labels::kMain},
      {"history_forward", {}, {}, labels::kMain},
      {"version", {log("mau.version")}, {}, "info*", "gone"},
      {"setting", {log("mau.set")}, {}, "setting*", "gone"},
      {"move-web", {log("mau.openweb")}, {base + "/login?url=" + encoded_base}, ""},
      {"login", {"main onAccountMenuSelect {\"type\":\"login\"}"}, {}, "main*"},
      {"logout",
       {log("mau.logout"), "main onAccountMenuSelect {\"type\":\"logout\"}"},
       {},
       "main*"},
      {"text", {log("mau.text"), nav + "\"/\""}, {}, "main*"},
      {"image", {log("mau.image"), nav + "\"/image\""}, {}, "main*"},
      {"docs", {log("mau.docs"), nav + "\"/docs\""}, {}, "main*"},
      {"website", {log("mau.website"), nav + "\"/website\""}, {}, "main*"},
      {"account", {log("mau.account")}, {base + "/management/account"}, ""},
      {"translation", {log("mau.account")}, {base + "/management/translation"}, ""},
      {"screen_capture", {log("mau.capimage")}, {}, "", "shown"},
      {"quit", {log("mau.finish")}, {}, "", "gone", {0}},
      {"HOME", {}, {}, ""},
      {"history_back ", {}, {}, ""},
      {"", {}, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("id \"" + row.id + "\"");
    const Outcome out = click(row.id);
    EXPECT_EQ(out.sent, row.sent);
    EXPECT_EQ(out.opened, row.opened);
    EXPECT_EQ(out.shown, row.shown);
    EXPECT_EQ(out.capture, row.capture);
    EXPECT_EQ(out.exits, row.exits);
  }
}

TEST(MenuEvents, HistoryItemsStepThePageOfMainWithoutFocusingIt) {
  struct Row {
    const char* id;
    const char* call;
  };
  for (const Row& row : {Row{"history_back", "window.history.back();"},
                         Row{"history_forward", "window.history.forward();"}}) {
    const Outcome out = click(row.id);
    // Searches for the call instead of comparing the whole script, so other code around it does
    // not matter.
    EXPECT_NE(out.main_script.find(row.call), std::string::npos) << row.id;
    // The label without a "*": main is made visible but does not take the focus.
    EXPECT_EQ(out.shown, labels::kMain) << row.id;
  }
}

TEST(MenuEvents, WithoutMainTheItemsForMainDoNothingAndTheOthersStillRun) {
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kInfo);
  std::vector<std::string> opened;
  // The first four ids need main and must end quietly. The last two also log to main's page, and
  // that lost entry must not stop them from showing the info window or opening the address.
  for (const char* id : {"history_back", "login", "logout", "text", "version", "account"})
    app::on_menu_event(app, id, [&](const std::string& url) { opened.push_back(url); });
  app.pump();
  EXPECT_TRUE(app.sent.empty()) << "no page to send anything to";
  EXPECT_TRUE(app.windows[labels::kInfo].visible);
  EXPECT_EQ(opened, std::vector<std::string>{app::web_server_url() + "/management/account"});
}

TEST(MenuEvents, TrayActivationBringsMainAndTheWebsiteWindowsBack) {
  struct Row {
    bool website_windows;
    std::string shown;
  };
  // The website windows come back only if they exist, and the "*" stays on main: they are shown
  // without taking the focus. The hidden setting window is in both cases left as it is.
  for (const Row& row : {Row{false, "main*"}, Row{true, "main* original translate"}}) {
    FakeApp app{MainLoop::Pumped};
    auto& main = app.add_window(labels::kMain);
    main.minimized = true;
    main.skip_taskbar = true;
    app.add_window(labels::kSetting);
    if (row.website_windows) {
      app.add_window(labels::kOriginal);
      app.add_window(labels::kTranslate);
    }
    app::on_tray_icon_event(app);
    std::string shown;
    for (const auto& [label, w] : app.windows)
      if (w.visible) shown += (shown.empty() ? "" : " ") + label + (w.focused ? "*" : "");
    EXPECT_EQ(shown, row.shown);
    EXPECT_FALSE(app.windows[labels::kMain].minimized);
    EXPECT_FALSE(app.windows[labels::kMain].skip_taskbar);
  }
}

}  // namespace

namespace {

TEST(OpenBrowser, OnlyWebAddressesReachTheLauncherAndFailuresNameTheAddress) {
  struct Row {
    std::string url;
    // What the fake launcher answers. An empty value means the launch succeeded.
    std::optional<std::string> launcher_error;
    // What the launcher received, which stays empty for a refused address.
    std::vector<std::string> launched;
    std::optional<std::string> failure;
  };
  const std::vector<Row> rows = {
      {"https://web.example/notice", std::nullopt, {"https://web.example/notice"}, std::nullopt},
      {"http://WEB.example", std::nullopt, {"http://web.example/"}, std::nullopt},
      {"https://web.example/x",
       "no browser",
       {"https://web.example/x"},
       "open_browser error => https://web.example/x (no browser)"},
      {"ftp://web.example/f",
       std::nullopt,
       {},
       "open_browser error => ftp://web.example/f (not a web address)"},
      {"file:///etc/passwd",
       std::nullopt,
       {},
       "open_browser error => file:///etc/passwd (not a web address)"},
      {"//x", std::nullopt, {}, "open_browser error => //x (not a web address)"},
      {"mailto:help@web.example?subject=Hi",
       std::nullopt,
       {"mailto:help@web.example?subject=Hi"},
       std::nullopt},
      {"tel:+82-2-1234-5678", std::nullopt, {"tel:+82-2-1234-5678"}, std::nullopt},
      {"mailto:", std::nullopt, {}, "open_browser error => mailto: (not a web address)"},
      {"sms:+821012345678",
       std::nullopt,
       {},
       "open_browser error => sms:+821012345678 (not a web address)"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> launched;
    auto failure = app::open_browser_failure(row.url, [&](const std::string& uri) {
      launched.push_back(uri);
      return row.launcher_error;
    });
    // Checked apart from the failure text, because a failed launch and a refused address both
    // report an error but only the first reaches the launcher.
    EXPECT_EQ(launched, row.launched) << row.url;
    EXPECT_EQ(failure, row.failure) << row.url;
  }
}

}  // namespace
