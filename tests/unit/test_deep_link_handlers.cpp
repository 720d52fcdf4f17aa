/*
 * Follows a second start of the program through a fake app, from its arguments to the windows that
 * react. A launch holding one deep link stores it and emits an event; the listener reads that
 * event's payload and sends the path to the main window. With or without a link, the launch brings
 * a window forward. The tests register the listener themselves, and must do so before the launch,
 * or the event reaches nobody.
 */
#include <gtest/gtest.h>

#include "main/windows/deep_links.hpp"
#include "support/fake_app.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;

namespace {
// Puts the program's path first, as in a real argument list, so the cases name only what follows
// it. The startup id stays empty.
platform::SecondLaunch launch(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/tarova-didi/current/tarova-didi");
  return {args, "/home/u", ""};
}
}  // namespace

TEST(SecondLaunch, DeepLinkReachesTheMainWindowThenItIsShown) {
  FakeApp app;
  app.add_window(labels::kWelcome, false);
  app.add_window(labels::kMain, false);
  app.listen(platform::kDeepLinkEvent,
             [&](const std::string& p) { app::on_deep_link_url(app, p); });
  app::handle_second_launch(app, launch({"tarova-didi://app/docs?x=1#top"}));
  auto sent = app.sent_named("onNavigateUrl");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, labels::kMain);
  // The payload is a JSON string, hence the inner quotes. It carries the path alone, while the
  // store checked below keeps the query and fragment.
  EXPECT_EQ(sent[0].payload, "\"/docs\"");
  EXPECT_TRUE(app.windows[labels::kMain].visible);
  EXPECT_TRUE(app.windows[labels::kMain].focused);
  auto current = app::deep_link_store().current();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ((*current)[0].href(), "tarova-didi://app/docs?x=1#top");
}

TEST(SecondLaunch, VisibleWelcomeTakesTheFocusAndNoMainMeansNothingSent) {
  FakeApp app;
  app.add_window(labels::kWelcome, true);
  app.listen(platform::kDeepLinkEvent,
             [&](const std::string& p) { app::on_deep_link_url(app, p); });
  app::handle_second_launch(app, launch({"TAROVA-DIDI://app/x"}));
  // The event still goes out once, but with no main window the listener has nowhere to send the
  // path.
  EXPECT_TRUE(app.sent_named("onNavigateUrl").empty());
  EXPECT_EQ(app.sent_named("deep-link://new-url").size(), 1u);
  EXPECT_TRUE(app.windows[labels::kWelcome].focused);
}

TEST(SecondLaunch, OtherArgumentsOnlyBringTheFrontWindowForward) {
  // The second case starts with a valid link, yet the extra argument disqualifies it.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"tarova-didi://app/a", "extra"},
      {"https://example.com/a"},
      {"not a url"},
  };
  for (const auto& args : cases) {
    FakeApp app;
    app.add_window(labels::kMain, false);
    app::handle_second_launch(app, launch(args));
    EXPECT_TRUE(app.sent_named("deep-link://new-url").empty());
    EXPECT_TRUE(app.windows[labels::kMain].visible);
  }
}

TEST(DeepLinkListener, MalformedPayloadsAreIgnored) {
  // "[]" is well formed but has no first link, "::" is a string that is no URL, and the last
  // payload parses but its path starts with "//".
  for (const char* payload : {"", "[]", "{}", "[1]", "[\"::\"]", "[\"tarova-didi://app/a\"] x",
                              "[\"tarova-didi://app//evil.example\"]"}) {
    FakeApp app;
    app.add_window(labels::kMain, false);
    app::on_deep_link_url(app, payload);
    EXPECT_TRUE(app.sent_named("onNavigateUrl").empty()) << payload;
  }
  FakeApp app;
  app.add_window(labels::kMain, false);
  // Of two links only the first is navigated to, and just one message is sent.
  app::on_deep_link_url(app, "[\"tarova-didi://app/a\",\"tarova-didi://app/b\"]");
  ASSERT_EQ(app.sent_named("onNavigateUrl").size(), 1u);
  EXPECT_EQ(app.sent_named("onNavigateUrl")[0].payload, "\"/a\"");
}

TEST(SecondLaunch, TheLaunchsStartupIdGoesToTheWindowItRaises) {
  FakeApp app;
  app.add_window(labels::kWelcome, true);
  // Built by hand because launch() leaves the startup id empty. No link is given, so the id must
  // reach the raised window even on a plain launch.
  platform::SecondLaunch second{{"/opt/tarova-didi/current/tarova-didi"}, "/", "launcher-42_TIME1"};
  app::handle_second_launch(app, second);
  EXPECT_EQ(app.windows[labels::kWelcome].startup_id, "launcher-42_TIME1");
  EXPECT_TRUE(app.windows[labels::kWelcome].focused);
}
