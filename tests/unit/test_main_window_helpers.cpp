// Window helpers by label: the taskbar rule of "main", placing a window over the main window,
// which auxiliary windows are destroyed or hidden, and that closes wait for the main loop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/fake_app.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

// Exercises the window helpers against FakeApp, whose main loop turns only when a test pumps it,
// and reads the recorded window state afterwards. Two tests check pure decisions: where a window
// goes and what closing the auxiliary windows does to each label. The others call the show, hide
// and close helpers. On the main thread showing and hiding take effect at once, while destroys and
// close requests are queued, so those tests look at the state before and after the pump.
TEST(WindowHelpers, CentreOverTheMainWindow) {
  auto at = app::centre_over({100, 50}, {1200, 800}, 1.5, {570, 675});
  ASSERT_TRUE(at);
  // Position and both sizes are divided by the scale: x is (100 + 1200/2 - 570/2) / 1.5 = 415 /
  // 1.5 = 276.67, and y is (50 + 800/2 - 675/2) / 1.5 = 112.5 / 1.5 = 75. The x value has no
  // finite decimal form, hence the tolerance.
  EXPECT_NEAR(at->x, 276.6666666, 1e-6);
  EXPECT_DOUBLE_EQ(at->y, 75.0);
  at = app::centre_over({0, 0}, {1920, 1080}, 1.0, {600, 600});
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 660);
  EXPECT_DOUBLE_EQ(at->y, 240);
  // A scale that cannot give finite coordinates yields no position. The smallest denormal is
  // positive and finite, yet dividing by it overflows to infinity, so a check for a scale above
  // zero would not be enough.
  for (double scale :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()}) {
    EXPECT_FALSE(app::centre_over({0, 0}, {100, 100}, scale, {10, 10})) << scale;
  }
}

TEST(WindowHelpers, WhatClosingTheAuxiliaryWindowsDoes) {
  using app::AuxAction;
  const std::vector<std::string> none;
  // The labels to keep. They turn Destroy into Keep for these two windows and leave the result of
  // every other row as it was.
  const std::vector<std::string> website{labels::kOriginal, labels::kTranslate};
  struct Row {
    const char* label;
    // Expected action with an empty keep list.
    AuxAction plain;
    // Expected action when the two website windows are on the keep list.
    AuxAction keeping_website;
  };
  for (const Row& row : std::vector<Row>{{labels::kMain, AuxAction::Keep, AuxAction::Keep},
                                         {labels::kWelcome, AuxAction::Keep, AuxAction::Keep},
                                         {labels::kPopup, AuxAction::Destroy, AuxAction::Destroy},
                                         {labels::kOriginal, AuxAction::Destroy, AuxAction::Keep},
                                         {labels::kTranslate, AuxAction::Destroy, AuxAction::Keep},
                                         {labels::kMini, AuxAction::Hide, AuxAction::Hide},
                                         {"capture-0", AuxAction::Hide, AuxAction::Hide},
                                         {labels::kSetting, AuxAction::Hide, AuxAction::Hide},
                                         {"Main", AuxAction::Hide, AuxAction::Hide},
                                         {"Popup", AuxAction::Hide, AuxAction::Hide}}) {
    // Labels are compared exactly: "Main" and "Popup" miss the rules of main and popup and get
    // Hide, as do labels without a rule of their own, such as "capture-0".
    EXPECT_EQ(app::aux_window_action(row.label, none), row.plain) << row.label;
    EXPECT_EQ(app::aux_window_action(row.label, website), row.keeping_website) << row.label;
  }
}

TEST(WindowHelpers, DestroysWaitForTheMainLoopAndHidesDoNot) {
  FakeApp app{MainLoop::Pumped};
  for (const char* label : {labels::kMain, labels::kWelcome, labels::kPopup, labels::kOriginal,
                            labels::kSetting, labels::kMini})
    app.add_window(label, true);
  app::close_aux_windows(app);
  EXPECT_TRUE(app.has(labels::kPopup)) << "destroyed only after the current handler";
  // Read before the pump on purpose: hides must already have happened here, while the popup above
  // still exists.
  EXPECT_FALSE(app.windows[labels::kSetting].visible);
  EXPECT_FALSE(app.windows[labels::kMini].visible);
  app.pump();
  EXPECT_FALSE(app.has(labels::kPopup));
  EXPECT_FALSE(app.has(labels::kOriginal));
  EXPECT_TRUE(app.windows[labels::kMain].visible);
  EXPECT_TRUE(app.windows[labels::kWelcome].visible);
  // Hiding a window other than main leaves its taskbar flag alone.
  EXPECT_FALSE(app.windows[labels::kSetting].skip_taskbar);
  EXPECT_TRUE(app.close_requests.empty()) << "destroyed without asking";
}

TEST(WindowHelpers, KeptWindowsStayAsTheyAre) {
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kOriginal, true);
  app.add_window(labels::kTranslate, false);
  app.add_window(labels::kPopup, true);
  const std::vector<std::string> keep{labels::kOriginal, labels::kTranslate};
  // Keeping means no change at all, so the hidden translate window must not come up either. The
  // popup is not on the list and is destroyed by the pump.
  app::close_aux_windows_except(app, keep);
  app.pump();
  EXPECT_TRUE(app.windows[labels::kOriginal].visible);
  EXPECT_FALSE(app.windows[labels::kTranslate].visible);
  EXPECT_FALSE(app.has(labels::kPopup));
}

TEST(WindowHelpers, OnlyTheMainWindowsTaskbarButtonFollowsItsVisibility) {
  FakeApp app{MainLoop::Pumped};
  auto& main = app.add_window(labels::kMain, false);
  main.minimized = true;
  main.skip_taskbar = true;
  // With false the window becomes visible and gets its taskbar button back, but stays minimized
  // and unfocused. Only the call with true restores and focuses it.
  app::show_window(app, labels::kMain, false);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.minimized);
  EXPECT_FALSE(main.focused);
  EXPECT_FALSE(main.skip_taskbar);
  app::show_window(app, labels::kMain, true);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  app::hide_window(app, labels::kMain);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.skip_taskbar);

  auto& exit = app.add_window(labels::kExit, true);
  // The same call that took main off the taskbar must not touch the flag of another window.
  app::hide_window(app, labels::kExit);
  EXPECT_FALSE(exit.visible);
  EXPECT_FALSE(exit.skip_taskbar);
  app::show_window(app, labels::kMini, true);  // absent: nothing
  EXPECT_FALSE(app.has(labels::kMini));
}

TEST(WindowHelpers, ShowCentredPlacesOverMainOrOnTheMonitor) {
  FakeApp app{MainLoop::Pumped};
  auto& history = app.add_window(labels::kHistory, false);
  history.size = {570, 675};
  app::show_window_centered(app, labels::kHistory);  // no main window yet: its monitor
  // Without a main window there is nothing to compute a position from, so the window's own
  // centring is called instead.
  EXPECT_EQ(history.center_calls, 1);
  EXPECT_TRUE(history.visible);
  EXPECT_TRUE(history.focused);
  EXPECT_TRUE(history.menu_hidden);

  history.visible = false;
  auto& main = app.add_window(labels::kMain, false);  // hidden, still the reference
  main.position = {100, 50};
  main.size = {1200, 800};
  main.scale = 1.5;
  app::show_window_centered(app, labels::kHistory);
  // The same numbers as in the first test, so the position comes from main's geometry although
  // main is hidden.
  EXPECT_NEAR(history.position.x, 276.6666666, 1e-6);
  EXPECT_DOUBLE_EQ(history.position.y, 75.0);
  // Still one call: this time the window was placed by coordinates, not centred on the monitor.
  EXPECT_EQ(history.center_calls, 1);

  // Already visible behind others: focused, not moved.
  history.focused = false;
  // A position that centring over main would not produce, so any move would show.
  history.position = {5, 6};
  app::show_window_centered(app, labels::kHistory);
  EXPECT_TRUE(history.focused);
  EXPECT_DOUBLE_EQ(history.position.x, 5);
}

// The mini window is kept above every window: one the user asks for while it is up comes above it
// too, for as long as it is shown; without the mini window on the screen nothing changes.
TEST(WindowHelpers, AWindowShownWhileTheMiniWindowIsUpComesAboveIt) {
  FakeApp app{MainLoop::Pumped};
  auto& setting = app.add_window(labels::kSetting, false);
  auto& mini = app.add_window(labels::kMini, false);
  app::show_window_centered(app, labels::kSetting);
  // The mini window exists but is hidden, and existence alone must not raise the other window.
  EXPECT_FALSE(setting.always_on_top);

  setting.visible = false;
  mini.visible = true;
  mini.always_on_top = true;
  app::show_window_centered(app, labels::kSetting);
  EXPECT_TRUE(setting.always_on_top);
  EXPECT_TRUE(setting.focused);

  // Already up, under the mini window that came later: above it again, and focused.
  setting.always_on_top = false;
  setting.focused = false;
  app::show_window_centered(app, labels::kSetting);
  EXPECT_TRUE(setting.always_on_top);
  EXPECT_TRUE(setting.focused);
  EXPECT_TRUE(mini.always_on_top);
}

TEST(WindowHelpers, CloseRequestsWaitForTheMainLoop) {
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kInfo, true);
  app::close_window(app, labels::kInfo);
  // A label without a window queues nothing, so one request is left after the pump.
  app::close_window(app, "missing");
  EXPECT_TRUE(app.close_requests.empty());
  app.pump();
  EXPECT_EQ(app.close_requests, std::vector<std::string>{labels::kInfo});
}

TEST(WindowHelpers, CallsFromAnotherThreadRunOnTheMainLoop) {
  FakeApp app{MainLoop::Pumped};
  auto& setting = app.add_window(labels::kSetting, false);
  // The helper is called off the main thread while this thread keeps pumping. Without the pumping,
  // the work handed to the main loop would not run and the call could not finish.
  ASSERT_TRUE(app.pump_while_calling([&] { app::show_window(app, labels::kSetting, true); }));
  EXPECT_TRUE(setting.visible);
  EXPECT_TRUE(setting.focused);
  EXPECT_FALSE(app.touched_off_main());
}

}  // namespace
