#include <gtest/gtest.h>

#include "main/dispatcher.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"

using testing_support::FakeApp;
using testing_support::FakeInvocation;

TEST(Dispatcher, EveryCommandGetsExactlyOneAnswer) {
  for (std::string_view name : tarova::kCommandNames) {
    FakeApp app;
    auto call = FakeInvocation::make(std::string(name), "{}");
    EXPECT_TRUE(app::invoke_handler(app, call)) << name;
    EXPECT_EQ(call->answers, 1) << name;
  }
}

TEST(Dispatcher, ArgumentsAreDecodedBeforeTheCommandRuns) {
  FakeApp app;
  auto call = FakeInvocation::make("send_log_click", "{\"area\":5}");
  ASSERT_TRUE(app::invoke_handler(app, call));
  EXPECT_EQ(call->kind, "error");
  EXPECT_NE(call->value.find("send_log_click"), std::string::npos);
}

TEST(Dispatcher, OtherNamesAreLeftToTheFramework) {
  FakeApp app;
  for (const char* name : {"plugin:store|get", "Show_main", "", "show_main "}) {
    auto call = FakeInvocation::make(name);
    EXPECT_FALSE(app::invoke_handler(app, call)) << name;
    EXPECT_EQ(call->answers, 0);
  }
}

TEST(Dispatcher, CompleteCommandsAnswerTheirValues) {
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      // The test program does not run from an install, so it cannot be updated in place.
      {"check_valid_installed", "false"},
      {"security_accessibility_open", "null"},
      {"security_screen_recording_open", "null"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto call = FakeInvocation::make(c.name);
    app::invoke_handler(app, call);
    EXPECT_EQ(call->kind, "ok") << c.name;
    EXPECT_EQ(call->value, c.expected) << c.name;
  }
  FakeApp app;
  auto call = FakeInvocation::make("get_update_server");
  app::invoke_handler(app, call);
  EXPECT_EQ(call->value.front(), '"');
  EXPECT_EQ(call->value.find("/\""), std::string::npos);  // no trailing slash
}
