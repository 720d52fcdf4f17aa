// Window events: the close table by label and the main window's state, what each close does to
// the windows and to the quit state, the account-host test, the picker's click log, the theme
// change, and a close of the main window followed through the run-event handler.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "main/quit/quit_policy.hpp"
#include "main/quit/quit_requests.hpp"
#include "main/windows/window_events.hpp"
#include "support/fake_app.hpp"
#include "utils/locale.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

using app::CloseAction;
using app::MainState;
using platform::WindowEvent;
using platform::WindowEventKind;

constexpr const char* kAccountHost = "account.tarovadidi.com";

struct Closed {
  bool prevented = false;
};

// One close request of `label`, as the window service raises it.
Closed request_close(FakeApp& app, const std::string& label, app::QuitState& state, bool logged_in,
                     const std::string& account_host = kAccountHost) {
  bool prevent = false;
  const app::WindowEventContext context{state, [logged_in] { return logged_in; }, account_host};
  app::handle_window_event(app, label,
                           WindowEvent{WindowEventKind::CloseRequested, false, &prevent}, context);
  return {prevent};
}

void add_shown(FakeApp& app, std::initializer_list<const char*> labels) {
  for (const char* label : labels) app.add_window(label, true);
}

TEST(CloseTable, ByLabelAndTheMainWindowsState) {
  struct Row {
    const char* label;
    CloseAction logged_out;
    CloseAction logged_in;
    CloseAction on_account_host;
  };
  const CloseAction hide = CloseAction::Hide;
  const std::vector<Row> rows = {
      {labels::kMain, CloseAction::Terminate, CloseAction::ExitRequest, CloseAction::Terminate},
      {labels::kWelcome, CloseAction::Terminate, CloseAction::Terminate, CloseAction::Terminate},
      {labels::kPopup, CloseAction::Close, CloseAction::Close, CloseAction::Close},
      {labels::kAccount, CloseAction::HideShowMain, CloseAction::HideShowMain,
       CloseAction::HideShowMain},
      {labels::kWebsiteLanguage, CloseAction::LogHideShowMain, CloseAction::LogHideShowMain,
       CloseAction::LogHideShowMain},
      {labels::kInfo, hide, hide, hide},
      {labels::kExit, hide, hide, hide},
      {labels::kSetting, hide, hide, hide},
      {labels::kHistory, hide, hide, hide},
      {labels::kMini, hide, hide, hide},
      {labels::kOriginal, hide, hide, hide},
      {labels::kTranslate, hide, hide, hide},
      {"capture-0", hide, hide, hide},
      {labels::kError, hide, hide, hide},
      {labels::kGlobalShortcutAuth, hide, hide, hide},
      {labels::kScreenCaptureAuth, hide, hide, hide},
      {"somewhere-else", hide, hide, hide},
      // Whole labels, case included.
      {"Main", hide, hide, hide},
      {"Welcome", hide, hide, hide},
      {"popup-1", hide, hide, hide},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(app::close_action(row.label, MainState::LoggedOut), row.logged_out) << row.label;
    EXPECT_EQ(app::close_action(row.label, MainState::LoggedIn), row.logged_in) << row.label;
    EXPECT_EQ(app::close_action(row.label, MainState::OnAccountHost), row.on_account_host)
        << row.label;
  }
}

TEST(CloseTable, TheAccountHostIsTheParsedHostExactly) {
  struct Row {
    const char* url;
    bool shows;
  };
  for (const Row& row : std::vector<Row>{
           {"https://account.tarovadidi.com/login", true},
           {"https://account.tarovadidi.com:8443/x", true},
           {"https://ACCOUNT.tarovadidi.com/", true},  // host names are read in lower case
           {"https://user:secret@account.tarovadidi.com/", true},
           {"https://account.tarovadidi.com\\@evil.example/", true},  // a backslash ends the host
           {"https://eu.account.tarovadidi.com/", false},
           {"https://account.tarovadidi.com.evil.example/", false},
           {"https://evilaccount.tarovadidi.com/", false},
           {"https://account.tarovadidi.com./", false},
           {"https://account.tarovadidi.com@evil.example/", false},
           {"https://evil.example\\@account.tarovadidi.com/", false},
           {"https://evil.example:443@account.tarovadidi.co/", false},
           {"https://[::1]/account.tarovadidi.com", false},
           {"https://www.tarovadidi.com/?next=account.tarovadidi.com", false},
           {"https://www.tarovadidi.com/account.tarovadidi.com", false},
           {"https://user:account.tarovadidi.com@www.tarovadidi.com/", false},
           {"about:blank", false},
           {"", false},
           {"not a url", false},
       }) {
    EXPECT_EQ(app::shows_account_host(row.url, kAccountHost), row.shows) << row.url;
  }
  // Addresses are compared as the parser writes them, whichever way the URL spelled them.
  for (const Row& row : std::vector<Row>{
           {"http://[0:0::1]:8080/login", true},
           {"http://[::1]@[::2]/", false},
           {"http://[::10]/", false},
       }) {
    EXPECT_EQ(app::shows_account_host(row.url, "[::1]"), row.shows) << row.url;
  }
  for (const Row& row : std::vector<Row>{
           {"http://0x7f.1:9000/", true},
           {"http://127.0.0.1.evil.example/", false},
           {"http://127.0.0.10/", false},
       }) {
    EXPECT_EQ(app::shows_account_host(row.url, "127.0.0.1"), row.shows) << row.url;
  }
  // The configured setting is an origin; only its host name finds anything.
  const std::string configured = build_settings::kAccountHost;
  EXPECT_FALSE(app::shows_account_host(configured + "/login", configured));
  EXPECT_TRUE(app::shows_account_host(configured + "/login", app::account_host_name()));
  EXPECT_FALSE(app::shows_account_host(std::string(build_settings::kWebOrigin) + "/login",
                                       app::account_host_name()));
  EXPECT_EQ(app::main_close_state(false, configured, app::account_host_name()),
            MainState::LoggedOut);
  EXPECT_EQ(app::main_close_state(true, configured, app::account_host_name()),
            MainState::OnAccountHost);
  EXPECT_EQ(app::main_close_state(true, "about:blank", app::account_host_name()),
            MainState::LoggedIn);
}

TEST(CloseRequests, MainEndsAtOnceWhenLoggedOutOrOnTheAccountPages) {
  struct Row {
    const char* what;
    bool logged_in;
    const char* url;
  };
  for (const Row& row :
       std::vector<Row>{{"logged out", false, "https://www.tarovadidi.com/"},
                        {"logged out on a blank page", false, "about:blank"},
                        {"on the account host", true, "https://account.tarovadidi.com/me"}}) {
    SCOPED_TRACE(row.what);
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kMain, labels::kWelcome, labels::kSetting});
    app.windows[labels::kMain].url = row.url;
    app::QuitState state;
    EXPECT_FALSE(request_close(app, labels::kMain, state, row.logged_in).prevented);
    EXPECT_FALSE(state.intercept_exit());
    EXPECT_EQ(state.quit_source(), app::QuitSource::Window);
    EXPECT_TRUE(app.exit_requests.empty()) << "the request waits for the handler to return";
    app.pump();
    EXPECT_EQ(app.exit_requests, std::vector<int>{0});
  }
}

TEST(CloseRequests, MainLoggedInLeavesFullScreenClosesTheOthersAndRequestsTheExit) {
  for (const char* url : {"https://www.tarovadidi.com/text", "about:blank"}) {
    SCOPED_TRACE(url);
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kMain, labels::kWelcome, labels::kOriginal, labels::kTranslate,
                    labels::kPopup, labels::kMini, labels::kSetting, "capture-0"});
    app.windows[labels::kMain].url = url;
    app.windows[labels::kMain].fullscreen = true;
    app::QuitState state;
    EXPECT_TRUE(request_close(app, labels::kMain, state, true).prevented);
    EXPECT_FALSE(app.windows[labels::kMain].fullscreen);
    EXPECT_TRUE(app.windows[labels::kMain].visible);
    EXPECT_TRUE(state.intercept_exit()) << "the stored choice decides";
    EXPECT_EQ(state.quit_source(), app::QuitSource::Window);
    for (const char* label : {labels::kMini, labels::kSetting, "capture-0"})
      EXPECT_FALSE(app.windows[label].visible) << label;
    app.pump();
    EXPECT_FALSE(app.has(labels::kPopup));
    EXPECT_TRUE(app.windows[labels::kOriginal].visible);
    EXPECT_TRUE(app.windows[labels::kTranslate].visible);
    EXPECT_EQ(app.exit_requests, std::vector<int>{0});
  }
}

TEST(CloseRequests, TheOtherWindows) {
  struct Row {
    const char* label;
    bool prevented;
    bool exists_after;
    bool visible_after;
    bool main_comes_forward;
    bool terminates;
  };
  const std::vector<Row> rows = {
      {labels::kWelcome, false, true, true, false, true},  // the window service destroys it
      {labels::kPopup, false, true, true, false, false},
      {labels::kAccount, true, true, false, true, false},
      {labels::kWebsiteLanguage, true, true, false, true, false},
      {labels::kInfo, true, true, false, false, false},
      {labels::kExit, true, true, false, false, false},
      {labels::kMini, true, true, false, false, false},
      {labels::kOriginal, true, true, false, false, false},
      {"capture-0", true, true, false, false, false},
      {labels::kError, true, true, false, false, false},
      {"some-label", true, true, false, false, false},
  };
  testing_support::install_language_tables();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kMain, row.label});
    app.windows[labels::kMain].minimized = true;
    app.windows[labels::kMain].url = "https://www.tarovadidi.com/";
    app::QuitState state;
    EXPECT_EQ(request_close(app, row.label, state, true).prevented, row.prevented);
    EXPECT_EQ(app.has(row.label), row.exists_after);
    EXPECT_EQ(app.windows[row.label].visible, row.visible_after);
    if (row.main_comes_forward) {
      EXPECT_TRUE(app.windows[labels::kMain].focused);
      EXPECT_FALSE(app.windows[labels::kMain].minimized);
    } else {
      EXPECT_FALSE(app.windows[labels::kMain].focused);
    }
    EXPECT_EQ(state.intercept_exit(), !row.terminates);
    EXPECT_EQ(state.quit_source(), app::QuitSource::None);
    app.pump();
    EXPECT_EQ(app.exit_requests.size(), row.terminates ? 1u : 0u);
  }
}

TEST(CloseRequests, TheLanguagePickerLogsWhichPickerItWas) {
  testing_support::install_language_tables();
  struct Row {
    bool source_title;
    const char* area;
  };
  for (const Row& row : std::vector<Row>{{true, "lag.sordropdown"}, {false, "lag.tgtdropdown"}}) {
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kMain, labels::kWebsiteLanguage});
    const std::string source =
        utils::i18n_text(utils::load_i18n_table(app), "desktop", "DESKTOP_SELECT_SORLANG");
    app.windows[labels::kWebsiteLanguage].title = row.source_title ? source : source + " ";
    app::QuitState state;
    request_close(app, labels::kWebsiteLanguage, state, true);
    app.pump();
    ASSERT_EQ(app.sent.size(), 1u);
    EXPECT_EQ(app.sent[0].target, labels::kMain);
    EXPECT_EQ(app.sent[0].event, "onLogClick");
    EXPECT_EQ(nlohmann::json::parse(app.sent[0].payload),
              (nlohmann::json{{"ksc", "web"}, {"area", row.area}}));
  }
  EXPECT_EQ(app::language_picker_area("Select source language", "Select source language"),
            "lag.sordropdown");
  EXPECT_EQ(app::language_picker_area("select source language", "Select source language"),
            "lag.tgtdropdown");
}

TEST(WindowEvents, AThemeChangeReachesEveryWindowAndOtherEventsAreIgnored) {
  FakeApp app{MainLoop::Pumped};
  add_shown(app, {labels::kMain, labels::kWelcome});
  app.add_window(labels::kSetting, false);
  app::QuitState state;
  const app::WindowEventContext context{state, [] { return true; }, kAccountHost};
  for (auto kind : {WindowEventKind::Moved, WindowEventKind::Resized, WindowEventKind::Focused,
                    WindowEventKind::Blurred, WindowEventKind::Destroyed}) {
    app::handle_window_event(app, labels::kMain, WindowEvent{kind, true, nullptr}, context);
  }
  app.pump();
  for (const auto& [label, window] : app.windows) {
    EXPECT_TRUE(window.scripts.empty()) << label;
    EXPECT_FALSE(window.dark_title_bar) << label;
  }
  EXPECT_TRUE(app.exit_requests.empty());

  app.theme = platform::Theme::Dark;
  app::handle_window_event(app, labels::kSetting,
                           WindowEvent{WindowEventKind::ThemeChanged, true, nullptr}, context);
  for (const auto& [label, window] : app.windows) {
    ASSERT_EQ(window.scripts.size(), 1u) << label;
    EXPECT_EQ(nlohmann::json::parse(window.scripts[0].second).at("theme"), "dark") << label;
    EXPECT_EQ(window.dark_title_bar, true) << label;
  }
  app.theme = platform::Theme::Light;
  app::handle_window_event(app, labels::kMain,
                           WindowEvent{WindowEventKind::ThemeChanged, false, nullptr}, context);
  for (const auto& [label, window] : app.windows) {
    ASSERT_EQ(window.scripts.size(), 2u) << label;
    EXPECT_EQ(nlohmann::json::parse(window.scripts[1].second).at("theme"), "light") << label;
    EXPECT_EQ(window.dark_title_bar, false) << label;
  }
}

// The close of a logged-in main window, followed through the run-event handler as the loop
// would: "background" takes it to the tray; a quit from the menu afterwards asks.
// A menu goes once the user turns to another window, and the user's turn is left alone: main is
// not brought forward. Other windows keep what the window manager gives them and takes away.
TEST(WindowEvents, TheAccountMenuLosingTheFocusHidesItAlone) {
  for (const char* label : {labels::kAccount, labels::kError, labels::kSetting, labels::kMini}) {
    SCOPED_TRACE(label);
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kMain, label});
    app.windows[labels::kMain].minimized = true;
    app::QuitState state;
    const app::WindowEventContext context{state, [] { return true; }, kAccountHost};
    app::handle_window_event(app, label, WindowEvent{WindowEventKind::Focused, false, nullptr},
                             context);
    EXPECT_TRUE(app.windows[label].visible);
    app::handle_window_event(app, label, WindowEvent{WindowEventKind::Blurred, false, nullptr},
                             context);
    EXPECT_EQ(app.windows[label].visible, std::string_view(label) != labels::kAccount);
    EXPECT_FALSE(app.windows[labels::kMain].focused);
    EXPECT_TRUE(app.windows[labels::kMain].minimized);
    app.pump();
    EXPECT_TRUE(app.exit_requests.empty());
  }
}

TEST(WindowEvents, MainToTheTrayThenTheQuitItemAsks) {
  FakeApp app{MainLoop::Pumped};
  add_shown(app, {labels::kMain, labels::kWelcome, labels::kOriginal, labels::kTranslate});
  app.add_window(labels::kExit, false);
  app.windows[labels::kMain].url = "https://www.tarovadidi.com/";
  app::QuitState state;
  std::vector<bool> held;
  app.on_exit_request = [&](int code) {
    bool prevent = false;
    platform::RunEvent event{platform::RunEventKind::ExitRequested, code, &prevent};
    app::handle_exit_request(app, event, state, [] { return std::string("background"); });
    held.push_back(prevent);
  };
  request_close(app, labels::kMain, state, true);
  app.pump();
  EXPECT_EQ(held, std::vector<bool>{true});
  for (const char* label : {labels::kMain, labels::kOriginal, labels::kTranslate, labels::kExit})
    EXPECT_FALSE(app.windows[label].visible) << label;
  EXPECT_EQ(state.quit_source(), app::QuitSource::Menu);

  app::request_quit(app, app::QuitSource::Menu, state);
  app.pump();
  EXPECT_EQ(held, (std::vector<bool>{true, true}));
  EXPECT_TRUE(app.windows[labels::kExit].visible);
  app.on_exit_request = nullptr;
}

}  // namespace
