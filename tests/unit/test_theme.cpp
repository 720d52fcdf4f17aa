// The colour theme: which name reaches the pages, how it travels, and which windows follow it.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sentry_util/sentry_util.hpp"
#include "support/fake_app.hpp"
#include "support/sentry_test_helpers.hpp"
#include "support/sentry_tunnel_standin.hpp"
#include "utils/program_files.hpp"
#include "webview_window/theme.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

using platform::Theme;

// Only the exact word "system" is replaced, by the name of the current theme. Other names pass
// unchanged, even "Dark", "System" and the empty one, so the result is not limited to "dark" and
// "light".
TEST(Theme, NameThatReachesThePages) {
  struct Row {
    const char* asked;
    Theme current;
    const char* resolved;
  };
  for (const Row& row : std::vector<Row>{{"system", Theme::Dark, "dark"},
                                         {"system", Theme::Light, "light"},
                                         {"dark", Theme::Light, "dark"},
                                         {"light", Theme::Dark, "light"},
                                         {"Dark", Theme::Light, "Dark"},
                                         {"System", Theme::Dark, "System"},
                                         {"", Theme::Dark, ""},
                                         {"a\"b", Theme::Dark, "a\"b"}}) {
    EXPECT_EQ(app::resolve_theme_name(row.asked, row.current), row.resolved) << row.asked;
  }
}

TEST(Theme, NameTravelsAsJsonAndComesBackWhole) {
  // These names would end a string literal or a statement if they were pasted into a script
  // unescaped. U+2028 counted as a line end inside JavaScript strings before ES2019.
  for (const std::string name :
       {"dark", "", "a\"b", "back\\slash", "line\nbreak", "');alert(1);('", "\u2028"}) {
    // Parsing undoes the escaping, so the comparison is with the name itself and leaves open which
    // escapes the writer picks.
    const auto args = nlohmann::json::parse(app::theme_script_args(name));
    ASSERT_TRUE(args.is_object());
    EXPECT_EQ(args.at("theme"), name);
  }
  EXPECT_FALSE(utils::program_script("theme.js").empty());
}

TEST(Theme, EveryWindowFollowsAndOnlyExactDarkDarkensTheTitleBar) {
  struct Row {
    const char* asked;
    Theme system;
    const char* page_gets;
    bool dark_title_bar;
  };
  // The title bar goes by the resolved name: "system" on a dark desktop becomes "dark" and darkens
  // it, while "Dark" reaches the page as it is and leaves the bar light.
  for (const Row& row : std::vector<Row>{{"system", Theme::Dark, "dark", true},
                                         {"system", Theme::Light, "light", false},
                                         {"Dark", Theme::Dark, "Dark", false},
                                         {"", Theme::Dark, "", false},
                                         {"dark", Theme::Light, "dark", true}}) {
    SCOPED_TRACE(row.asked);
    // A new app for each row, so the counts of scripts and redraws below start from nothing.
    FakeApp app{MainLoop::Pumped};
    app.theme = row.system;
    app.add_window("main", true);
    app.add_window("setting", false);  // hidden windows follow too, for when they are shown
    app::update_theme(app, row.asked);
    for (const auto& [label, window] : app.windows) {
      SCOPED_TRACE(label);
      // Stops here unless there is exactly one script, because the next lines read scripts[0].
      ASSERT_EQ(window.scripts.size(), 1u);
      EXPECT_EQ(window.scripts[0].first, utils::program_script("theme.js"));
      EXPECT_EQ(nlohmann::json::parse(window.scripts[0].second).at("theme"), row.page_gets);
      EXPECT_EQ(window.dark_title_bar, row.dark_title_bar);
      EXPECT_EQ(window.redraws, 1);
    }
  }
}

// Without a window there is no desktop preference to ask: the change is reported to crash
// reporting, and nothing reaches a window that appears later.
TEST(Theme, WithoutAWindowNothingIsKnownAndTheFailureIsReported) {
  sentry_test::TunnelStandin tunnel;
  sentry_test::TemporaryFolder data_dir;
  sentry_util::CrashReportingOptions options;
  options.tunnel_url = tunnel.tunnel_url();
  options.release = "tarova-didi@1.4.0";
  options.environment = "real";
  options.data_dir = data_dir.path().string();
  options.debug_output = false;
  ASSERT_TRUE(sentry_util::start_crash_reporting(options));

  FakeApp app{MainLoop::Pumped};
  app.theme = Theme::Dark;  // what a window would answer
  // With no window the answer is empty, although the fake has a theme set. This query and the
  // update after it must add up to a single report.
  EXPECT_FALSE(app::get_current_theme(app));
  app::update_theme(app, "dark");
  // Waits up to ten seconds for the report to be delivered; the requests are read only after that,
  // or the count could be taken too early.
  ASSERT_TRUE(sentry_util::wait_for_reports(std::chrono::seconds(10)));
  const auto reports = tunnel.requests();
  ASSERT_EQ(reports.size(), 1u);
  const auto envelope = sentry_test::read_envelope(reports[0].body);
  ASSERT_EQ(envelope.problem, "");
  EXPECT_EQ(envelope.event["level"], "error");
  EXPECT_EQ(envelope.event["message"]["formatted"], "get_current_theme error");

  // A window that appears later got nothing from that change; the next change reaches it and
  // reports nothing.
  app.add_window("welcome");
  EXPECT_TRUE(app.windows["welcome"].scripts.empty());
  EXPECT_FALSE(app.windows["welcome"].dark_title_bar);
  // The same fake now answers Dark, so it was the lack of a window that left the earlier query
  // empty.
  EXPECT_EQ(app::get_current_theme(app), Theme::Dark);
  app::update_theme(app, "dark");
  EXPECT_EQ(app.windows["welcome"].scripts.size(), 1u);
  EXPECT_EQ(app.windows["welcome"].dark_title_bar, true);
  // Still the one report from before the window appeared: a change that succeeds adds none.
  EXPECT_EQ(tunnel.requests().size(), 1u);
  sentry_util::stop_crash_reporting();
}

TEST(Theme, AskedFromAnotherThreadRunsOnTheMainLoop) {
  FakeApp app{MainLoop::Pumped};
  app.add_window("main", true);
  // The lambda uses app by reference, so the call has to be over before the test goes on. This
  // thread pumps the main loop meanwhile, which lets work handed over by the calling thread run.
  ASSERT_TRUE(app.pump_while_calling([&] { app::update_theme(app, "dark"); }));
  EXPECT_EQ(app.windows["main"].dark_title_bar, true);
  EXPECT_FALSE(app.touched_off_main()) << "the query and the change run on the main loop";
}

}  // namespace
