// The quit policy: the decision table of an exit request, what the run-event handler does to the
// windows for each row, and the ways in (the quit item, `terminate`, `background`), whose exit
// requests wait until their caller has returned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/quit/quit_policy.hpp"
#include "main/quit/quit_requests.hpp"
#include "platform/store.hpp"
#include "support/fake_app.hpp"
#include "utils/click_log.hpp"
#include "utils/store.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

namespace fs = std::filesystem;
using app::ExitFollowUp;
using app::QuitSource;

// Plays the event loop's part: each exit request goes through the run-event handler with the
// means to hold it back, and ends the loop when it is not held. `sent_before_exit` is how many
// events had reached the pages when the last request was handled.
struct Loop {
  FakeApp& app;
  app::QuitState& state;
  std::string quit_type;
  std::vector<bool> held;
  std::size_t sent_before_exit = 0;

  Loop(FakeApp& a, app::QuitState& s, std::string type = "")
      : app(a), state(s), quit_type(std::move(type)) {
    app.on_exit_request = [this](int code) {
      sent_before_exit = app.sent.size();
      bool prevent = false;
      platform::RunEvent event{platform::RunEventKind::ExitRequested, code, &prevent};
      app::handle_exit_request(app, event, state, [this] { return quit_type; });
      held.push_back(prevent);
      if (!prevent) app.exit_now(code);
    };
  }
  ~Loop() { app.on_exit_request = nullptr; }
};

void add_shown(FakeApp& app, std::initializer_list<const char*> labels) {
  for (const char* label : labels) app.add_window(label, true);
}

TEST(QuitDecision, TypeSourceInterceptAndMainWindow) {
  struct Row {
    bool intercept;
    bool main;
    const char* quit_type;
    QuitSource source;
    bool hold;
    ExitFollowUp then;
  };
  const ExitFollowUp none = ExitFollowUp::None;
  const ExitFollowUp tray = ExitFollowUp::HideToTray;
  const ExitFollowUp ask = ExitFollowUp::AskWithExit;
  const ExitFollowUp welcome_ask = ExitFollowUp::HideWelcomeAsk;
  const std::vector<Row> rows = {
      // After `terminate`, and before a main window exists, every request proceeds.
      {false, true, "background", QuitSource::Window, false, none},
      {false, true, "answer", QuitSource::None, false, none},
      {true, false, "background", QuitSource::Window, false, none},
      {true, false, "", QuitSource::Menu, false, none},
      {true, true, "terminate", QuitSource::Window, false, none},
      {true, true, "terminate", QuitSource::Menu, false, none},
      // "background" hides to the tray only when the main window was closed; else it asks.
      {true, true, "background", QuitSource::Window, true, tray},
      {true, true, "background", QuitSource::Menu, true, ask},
      {true, true, "background", QuitSource::None, true, ask},
      // Everything else asks: the pages' "answer", nothing stored, and values no page writes.
      {true, true, "answer", QuitSource::Window, true, welcome_ask},
      {true, true, "answer", QuitSource::Menu, true, welcome_ask},
      {true, true, "", QuitSource::Window, true, welcome_ask},
      {true, true, "ask", QuitSource::None, true, welcome_ask},
      {true, true, "exit", QuitSource::Window, true, welcome_ask},
      {true, true, "Terminate", QuitSource::Window, true, welcome_ask},
      {true, true, "background ", QuitSource::Window, true, welcome_ask},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.intercept << " " << row.main << " \"" << row.quit_type
                                    << "\" \"" << app::quit_source_name(row.source) << "\"");
    const app::ExitDecision decision =
        app::decide_exit(row.intercept, row.main, row.quit_type, row.source);
    EXPECT_EQ(decision.hold, row.hold);
    EXPECT_EQ(decision.then, row.then);
    // Only requests that reached "quitType" consume the source.
    EXPECT_EQ(decision.by_quit_type, row.intercept && row.main);
  }
}

TEST(QuitDecision, WhatTheStoreGivesAndWhatItMeans) {
  struct Row {
    const char* what;
    std::optional<std::string> file;
    bool hold;
    ExitFollowUp then;
  };
  const std::vector<Row> rows = {
      {"no store file", std::nullopt, true, ExitFollowUp::HideWelcomeAsk},
      {"not a JSON object", "[1]", true, ExitFollowUp::HideWelcomeAsk},
      {"a number", R"({"quitType":5})", true, ExitFollowUp::HideWelcomeAsk},
      {"a text no page writes", R"({"quitType":"ask"})", true, ExitFollowUp::HideWelcomeAsk},
      {"background", R"({"quitType":"background"})", true, ExitFollowUp::HideToTray},
      {"terminate", R"({"quitType":"terminate"})", false, ExitFollowUp::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    char pattern[] = "/tmp/quitpolicy-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    if (row.file) std::ofstream(dir / utils::kStoreFileName) << *row.file;
    platform::StoreOptions options;
    options.schedule = nullptr;
    options.file_name = utils::kStoreFileName;
    platform::StoreRegistry stores(options);
    const std::string quit_type =
        utils::store_get_string_in(stores, dir.string(), utils::kStoreKeyQuitType);
    const auto decision = app::decide_exit(true, true, quit_type, QuitSource::Window);
    EXPECT_EQ(decision.hold, row.hold);
    EXPECT_EQ(decision.then, row.then);
    fs::remove_all(dir);
  }
}

TEST(RunEvents, EachRowOfThePolicyOnTheWindows) {
  struct Row {
    const char* quit_type;
    QuitSource source;
    bool held;
    std::vector<const char*> hidden;
    std::vector<const char*> shown;
  };
  const std::vector<Row> rows = {
      {"background",
       QuitSource::Window,
       true,
       {labels::kMain, labels::kOriginal, labels::kTranslate, labels::kSetting},
       {labels::kWelcome}},
      {"background",
       QuitSource::Menu,
       true,
       {labels::kSetting},
       {labels::kMain, labels::kExit, labels::kWelcome}},
      {"answer",
       QuitSource::None,
       true,
       {labels::kWelcome, labels::kSetting},
       {labels::kMain, labels::kExit}},
      {"",
       QuitSource::Window,
       true,
       {labels::kWelcome, labels::kSetting},
       {labels::kMain, labels::kExit, labels::kOriginal}},
      {"terminate",
       QuitSource::Window,
       false,
       {labels::kSetting},
       {labels::kMain, labels::kWelcome}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "\"" << row.quit_type << "\" from \""
                                    << app::quit_source_name(row.source) << "\"");
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kMain, labels::kWelcome, labels::kOriginal, labels::kTranslate,
                    labels::kSetting, labels::kPopup});
    app.add_window(labels::kExit, false);
    app.windows[labels::kMain].position = {100, 100};
    app::QuitState state;
    state.set_quit_source(row.source);
    Loop loop(app, state, row.quit_type);
    app.request_exit(0);
    app.pump();
    EXPECT_EQ(loop.held, std::vector<bool>{row.held});
    EXPECT_EQ(app.exits.size(), row.held ? 0u : 1u);
    EXPECT_FALSE(app.has(labels::kPopup)) << "the popup is destroyed on every exit request";
    for (const char* label : row.hidden) EXPECT_FALSE(app.windows[label].visible) << label;
    for (const char* label : row.shown) EXPECT_TRUE(app.windows[label].visible) << label;
    if (row.held && app.windows[labels::kExit].visible) {
      EXPECT_TRUE(app.windows[labels::kExit].focused);
      EXPECT_NE(app.windows[labels::kExit].position.x, 0) << "placed over the main window";
    }
    const testing_support::SentEvent ask{labels::kExit, "onQuitAsk", "null"};
    EXPECT_EQ(std::count(app.sent.begin(), app.sent.end(), ask),
              app.windows[labels::kExit].visible ? 1 : 0)
        << "the exit window is told of each new question, and only then";
    if (!app.windows[labels::kMain].visible) {
      EXPECT_TRUE(app.windows[labels::kMain].skip_taskbar);
    }
    EXPECT_EQ(state.quit_source(), QuitSource::Menu) << "consumed by every decision";
  }
}

TEST(RunEvents, WhatProceedsWithoutAskingStillClosesTheAuxiliaryWindows) {
  struct Row {
    const char* what;
    bool terminated;
    bool main;
    bool can_hold;
  };
  for (const Row& row : std::vector<Row>{{"after terminate", true, true, true},
                                         {"before the main window", false, false, true},
                                         {"the session's signal", false, true, false}}) {
    SCOPED_TRACE(row.what);
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kWelcome, labels::kSetting, labels::kOriginal, labels::kPopup,
                    labels::kMini});
    if (row.main) app.add_window(labels::kMain, true);
    app.add_window(labels::kExit, false);
    app::QuitState state;
    if (row.terminated) state.clear_intercept_exit();
    state.set_quit_source(QuitSource::Window);
    bool prevent = false;
    platform::RunEvent event{platform::RunEventKind::ExitRequested, 0,
                             row.can_hold ? &prevent : nullptr};
    app::handle_exit_request(app, event, state, [] { return std::string("answer"); });
    app.pump();
    EXPECT_FALSE(prevent);
    EXPECT_FALSE(app.windows[labels::kSetting].visible);
    EXPECT_FALSE(app.windows[labels::kMini].visible);
    EXPECT_FALSE(app.windows[labels::kExit].visible);
    EXPECT_FALSE(app.has(labels::kPopup));
    EXPECT_TRUE(app.windows[labels::kOriginal].visible) << "the website windows are not closed";
    EXPECT_TRUE(app.windows[labels::kWelcome].visible);
    EXPECT_EQ(state.quit_source(), QuitSource::Window) << "left as it was";
  }
}

TEST(RunEvents, OnlyExitRequestsAreHandled) {
  FakeApp app{MainLoop::Pumped};
  add_shown(app, {labels::kMain, labels::kSetting});
  for (auto kind : {platform::RunEventKind::Ready, platform::RunEventKind::Exit}) {
    platform::RunEvent event{kind, 0, nullptr};
    app::on_run_event(app, event);
  }
  app.pump();
  EXPECT_TRUE(app.windows[labels::kSetting].visible);
}

TEST(QuitRequests, TheQuitItemsRequestWaitsForItsCallerAndFollowsItsClickLog) {
  FakeApp app{MainLoop::Pumped};
  add_shown(app, {labels::kMain, labels::kWelcome, "capture-0", "capture-1"});
  app.add_window(labels::kExit, false);
  app::QuitState state;
  Loop loop(app, state, "background");
  utils::emit_log_click(app, "desktop", "mau.finish");
  app::request_quit(app, QuitSource::Menu, state);
  EXPECT_FALSE(app.has("capture-0"));
  EXPECT_FALSE(app.has("capture-1"));
  EXPECT_TRUE(app.exit_requests.empty()) << "handled after the caller has returned";
  app.pump();
  ASSERT_EQ(app.exit_requests, std::vector<int>{0});
  EXPECT_EQ(loop.sent_before_exit, 1u) << "the click log went first";
  EXPECT_EQ(app.sent.at(0).event, "onLogClick");
  EXPECT_TRUE(app.windows[labels::kExit].visible) << "a quit from the menu asks";
}

TEST(QuitRequests, TerminateEndsWhateverIsStoredAndFromThenOn) {
  FakeApp app{MainLoop::Pumped};
  add_shown(app, {labels::kMain, labels::kWelcome, labels::kSetting});
  app.add_window(labels::kExit, true);
  app::QuitState state;
  Loop loop(app, state, "background");
  app::terminate(app, state);
  EXPECT_FALSE(state.intercept_exit());
  EXPECT_TRUE(app.exit_requests.empty()) << "handled after the command has returned";
  app.pump();
  EXPECT_EQ(loop.held, std::vector<bool>{false});
  EXPECT_EQ(app.exits, std::vector<int>{0});
  EXPECT_FALSE(app.windows[labels::kExit].visible);
  EXPECT_FALSE(app.windows[labels::kSetting].visible);
  // Nothing sets it back: a later quit from the menu ends the program too.
  app::request_quit(app, QuitSource::Menu, state);
  app.pump();
  EXPECT_EQ(loop.held, (std::vector<bool>{false, false}));
}

TEST(QuitRequests, BackgroundHidesTheFourWindowsAndKeepsRunning) {
  FakeApp app{MainLoop::Pumped};
  add_shown(
      app, {labels::kMain, labels::kWelcome, labels::kOriginal, labels::kTranslate, labels::kExit});
  app::background(app);
  for (const char* label : {labels::kExit, labels::kMain, labels::kOriginal, labels::kTranslate})
    EXPECT_FALSE(app.windows[label].visible) << label;
  EXPECT_TRUE(app.windows[labels::kMain].skip_taskbar);
  EXPECT_TRUE(app.windows[labels::kWelcome].visible);
  app.pump();
  EXPECT_TRUE(app.exit_requests.empty());

  FakeApp bare{MainLoop::Pumped};
  add_shown(bare, {labels::kExit});
  app::background(bare);  // nothing else exists: hides what is there
  EXPECT_FALSE(bare.windows[labels::kExit].visible);
}

// Both ways to the background: the exit window's answer, and closing main with "background" stored.
TEST(QuitRequests, WithNoTrayToShowTheIconMainIsMinimisedInstead) {
  struct Row {
    const char* what;
    std::function<void(FakeApp&)> to_background;
  };
  const std::vector<Row> ways = {
      {"the background command", [](FakeApp& app) { app::background(app); }},
      {"closing main with \"background\" stored",
       [](FakeApp& app) {
         app::QuitState state;
         Loop loop(app, state, "background");
         app::request_quit(app, QuitSource::Window, state);
         app.pump();
         EXPECT_EQ(loop.held, std::vector<bool>{true});
       }},
  };
  for (const Row& way : ways) {
    SCOPED_TRACE(way.what);
    FakeApp app{MainLoop::Pumped};
    add_shown(app, {labels::kMain, labels::kOriginal, labels::kTranslate, labels::kExit});
    app.windows[labels::kMain].skip_taskbar =
        true;  // as a window brought back from the tray has not
    app.tray_host = false;
    way.to_background(app);
    EXPECT_TRUE(app.windows[labels::kMain].minimized);
    EXPECT_FALSE(app.windows[labels::kMain].skip_taskbar) << "the taskbar leads back to it";
    // Owned by main, they go and come back with it.
    EXPECT_TRUE(app.windows[labels::kOriginal].visible);
    EXPECT_TRUE(app.windows[labels::kTranslate].visible);
    EXPECT_TRUE(app.exits.empty()) << "the program keeps running";

    // A tray that has come since: the next time goes to it, as usual.
    app.windows[labels::kMain].minimized = false;
    app.tray_host = true;
    way.to_background(app);
    for (const char* label : {labels::kMain, labels::kOriginal, labels::kTranslate})
      EXPECT_FALSE(app.windows[label].visible) << label;
    EXPECT_TRUE(app.windows[labels::kMain].skip_taskbar);
    EXPECT_FALSE(app.windows[labels::kMain].minimized);

    // Without a window manager nothing could minimise it, nor show it on a taskbar.
    FakeApp bare{MainLoop::Pumped};
    add_shown(bare, {labels::kMain});
    bare.tray_host = false;
    bare.window_manager = false;
    way.to_background(bare);
    EXPECT_FALSE(bare.windows[labels::kMain].visible);
    EXPECT_FALSE(bare.windows[labels::kMain].minimized);
  }
}

}  // namespace
