// What the program makes of the framework's faults: a refused event's report names the event and
// the size, never the content; a failed script's report is one short line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "build_settings.hpp"
#include "main/startup/framework_faults.hpp"
#include "platform/bridge.hpp"

namespace {

TEST(FrameworkFaults, ARefusedEventIsNamedWithItsSizeOnly) {
  const std::string message = app::refused_event_message("onScreenCaptured", 70000000);
  EXPECT_EQ(message,
            "[event] onScreenCaptured not sent: its payload of 70000000 bytes is over "
            "the bound of " +
                std::to_string(platform::kMaxEventPayload));
}

TEST(FrameworkFaults, AFailedScriptIsOneShortLine) {
  EXPECT_EQ(app::script_failure_message("translate", "SyntaxError: Unexpected identifier 's'"),
            "[run_script] translate: SyntaxError: Unexpected identifier 's'");
  EXPECT_EQ(app::script_failure_message("main", "line one\nline\ttwo"),
            "[run_script] main: line one line two");
  // A long message is cut, and never inside a character.
  const std::string cut = app::script_failure_message("main", std::string(299, 'x') + "한국어");
  EXPECT_EQ(cut, "[run_script] main: " + std::string(299, 'x') + "...");
}

// Only a test build reads the variable, and only a positive number of bytes counts.
TEST(FrameworkFaults, ATestBuildMayLowerTheEventBound) {
  struct Row {
    const char* value;
    std::size_t bound;
  };
  for (const Row& row :
       {Row{"4096", 4096}, Row{"0", platform::kMaxEventPayload},
        Row{"-1", platform::kMaxEventPayload}, Row{"12k", platform::kMaxEventPayload},
        Row{"", platform::kMaxEventPayload}}) {
    ::setenv("TAROVA_TEST_EVENT_PAYLOAD_MAX", row.value, 1);
    EXPECT_EQ(app::event_payload_bound(),
              build_settings::kTraceCalls ? row.bound : platform::kMaxEventPayload)
        << row.value;
  }
  ::unsetenv("TAROVA_TEST_EVENT_PAYLOAD_MAX");
  EXPECT_EQ(app::event_payload_bound(), platform::kMaxEventPayload);
}

}  // namespace
