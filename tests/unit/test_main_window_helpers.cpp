// Window helpers by label: the taskbar rule of "main", placing a window over the main window,
// which auxiliary windows are destroyed or hidden, and that closes wait for the main loop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/fake_app.hpp"
#include "webview_window/webview_window.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

TEST(WindowHelpers, CentreOverTheMainWindow) {
  auto at = app::centre_over({100, 50}, {1200, 800}, 1.5, {570, 675});
  ASSERT_TRUE(at);
  EXPECT_NEAR(at->x, 276.6666666, 1e-6);
  EXPECT_DOUBLE_EQ(at->y, 75.0);
  at = app::centre_over({0, 0}, {1920, 1080}, 1.0, {600, 600});
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 660);
  EXPECT_DOUBLE_EQ(at->y, 240);
  for (double scale :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()}) {
    EXPECT_FALSE(app::centre_over({0, 0}, {100, 100}, scale, {10, 10})) << scale;
  }
}

TEST(WindowHelpers, WhatClosingTheAuxiliaryWindowsDoes) {
  using app::AuxAction;
  const std::vector<std::string> none;
  const std::vector<std::string> website{"original", "translate"};
  struct Row {
    const char* label;
    AuxAction plain;
    AuxAction keeping_website;
  };
  for (const Row& row : std::vector<Row>{{"main", AuxAction::Keep, AuxAction::Keep},
                                         {"welcome", AuxAction::Keep, AuxAction::Keep},
                                         {"popup", AuxAction::Destroy, AuxAction::Destroy},
                                         {"original", AuxAction::Destroy, AuxAction::Keep},
                                         {"translate", AuxAction::Destroy, AuxAction::Keep},
                                         {"mini", AuxAction::Hide, AuxAction::Hide},
                                         {"capture-0", AuxAction::Hide, AuxAction::Hide},
                                         {"setting", AuxAction::Hide, AuxAction::Hide},
                                         {"Main", AuxAction::Hide, AuxAction::Hide},
                                         {"Popup", AuxAction::Hide, AuxAction::Hide}}) {
    EXPECT_EQ(app::aux_window_action(row.label, none), row.plain) << row.label;
    EXPECT_EQ(app::aux_window_action(row.label, website), row.keeping_website) << row.label;
  }
}

TEST(WindowHelpers, DestroysWaitForTheMainLoopAndHidesDoNot) {
  FakeApp app{MainLoop::Pumped};
  for (const char* label : {"main", "welcome", "popup", "original", "setting", "mini"})
    app.add_window(label, true);
  app::close_aux_windows(app);
  EXPECT_TRUE(app.has("popup")) << "destroyed only after the current handler";
  EXPECT_FALSE(app.windows["setting"].visible);
  EXPECT_FALSE(app.windows["mini"].visible);
  app.pump();
  EXPECT_FALSE(app.has("popup"));
  EXPECT_FALSE(app.has("original"));
  EXPECT_TRUE(app.windows["main"].visible);
  EXPECT_TRUE(app.windows["welcome"].visible);
  EXPECT_FALSE(app.windows["setting"].skip_taskbar);
  EXPECT_TRUE(app.close_requests.empty()) << "destroyed without asking";
}

TEST(WindowHelpers, KeptWindowsStayAsTheyAre) {
  FakeApp app{MainLoop::Pumped};
  app.add_window("original", true);
  app.add_window("translate", false);
  app.add_window("popup", true);
  const std::vector<std::string> keep{"original", "translate"};
  app::close_aux_windows_except(app, keep);
  app.pump();
  EXPECT_TRUE(app.windows["original"].visible);
  EXPECT_FALSE(app.windows["translate"].visible);
  EXPECT_FALSE(app.has("popup"));
}

TEST(WindowHelpers, OnlyTheMainWindowsTaskbarButtonFollowsItsVisibility) {
  FakeApp app{MainLoop::Pumped};
  auto& main = app.add_window("main", false);
  main.minimized = true;
  main.skip_taskbar = true;
  app::show_window(app, "main", false);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.minimized);
  EXPECT_FALSE(main.focused);
  EXPECT_FALSE(main.skip_taskbar);
  app::show_window(app, "main", true);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  app::hide_window(app, "main");
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.skip_taskbar);

  auto& exit = app.add_window("exit", true);
  app::hide_window(app, "exit");
  EXPECT_FALSE(exit.visible);
  EXPECT_FALSE(exit.skip_taskbar);
  app::show_window(app, "mini", true);  // absent: nothing
  EXPECT_FALSE(app.has("mini"));
}

TEST(WindowHelpers, ShowCentredPlacesOverMainOrOnTheMonitor) {
  FakeApp app{MainLoop::Pumped};
  auto& history = app.add_window("history", false);
  history.size = {570, 675};
  app::show_window_centered(app, "history");  // no main window yet: its monitor
  EXPECT_EQ(history.center_calls, 1);
  EXPECT_TRUE(history.visible);
  EXPECT_TRUE(history.focused);
  EXPECT_TRUE(history.menu_hidden);

  history.visible = false;
  auto& main = app.add_window("main", false);  // hidden, still the reference
  main.position = {100, 50};
  main.size = {1200, 800};
  main.scale = 1.5;
  app::show_window_centered(app, "history");
  EXPECT_NEAR(history.position.x, 276.6666666, 1e-6);
  EXPECT_DOUBLE_EQ(history.position.y, 75.0);
  EXPECT_EQ(history.center_calls, 1);

  // Already visible behind others: focused, not moved.
  history.focused = false;
  history.position = {5, 6};
  app::show_window_centered(app, "history");
  EXPECT_TRUE(history.focused);
  EXPECT_DOUBLE_EQ(history.position.x, 5);
}

TEST(WindowHelpers, CloseRequestsWaitForTheMainLoop) {
  FakeApp app{MainLoop::Pumped};
  app.add_window("info", true);
  app::close_window(app, "info");
  app::close_window(app, "missing");
  EXPECT_TRUE(app.close_requests.empty());
  app.pump();
  EXPECT_EQ(app.close_requests, std::vector<std::string>{"info"});
}

TEST(WindowHelpers, CallsFromAnotherThreadRunOnTheMainLoop) {
  FakeApp app{MainLoop::Pumped};
  auto& setting = app.add_window("setting", false);
  ASSERT_TRUE(app.pump_while_calling([&] { app::show_window(app, "setting", true); }));
  EXPECT_TRUE(setting.visible);
  EXPECT_TRUE(setting.focused);
  EXPECT_FALSE(app.touched_off_main());
}

}  // namespace
