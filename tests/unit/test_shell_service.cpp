/*
 * Tests the shell plugin's open command at two depths. The first table feeds text straight to the
 * address check and expects either a normalised address or a refusal. The second sends raw JSON
 * arguments through the whole service with a recording launcher, so it sees both the answer given
 * to the caller and whether an address was launched. The last test covers a launcher that reports
 * an error, and commands other than open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell_service.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"

namespace {

using testing_support::FakeInvocation;

struct TargetRow {
  const char* text;
  const char* uri;  // nullptr: refused
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the row's text; without
// it a failing row would be printed as raw bytes.
void PrintTo(const TargetRow& row, std::ostream* os) {
  *os << '"' << row.text << '"';
}

class ShellOpenTarget : public testing::TestWithParam<TargetRow> {};

TEST_P(ShellOpenTarget, AdmitsOnlyWebAndMailAddresses) {
  const TargetRow& row = GetParam();
  auto target = platform::shell_open_target(row.text);
  if (row.uri == nullptr) {
    ASSERT_TRUE(std::holds_alternative<platform::OpenRefusal>(target));
  } else {
    // A fatal check, because std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<platform::OpenTarget>(target));
    EXPECT_EQ(std::get<platform::OpenTarget>(target).uri, row.uri);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellOpenTarget,
    testing::Values(
        TargetRow{"https://example.com", "https://example.com/"},
        TargetRow{"HTTPS://Example.COM/a?b#c", "https://example.com/a?b#c"},
        TargetRow{"http://example.com:8080/x", "http://example.com:8080/x"},
        TargetRow{"mailto:someone@example.com", "mailto:someone@example.com"},
        TargetRow{"mailto:a@example.com?subject=hi%20there",
                  "mailto:a@example.com?subject=hi%20there"},
        TargetRow{"", nullptr}, TargetRow{"file:///etc/passwd", nullptr},
        TargetRow{"javascript:alert(1)", nullptr}, TargetRow{"/relative/path", nullptr},
        TargetRow{"example.com", nullptr}, TargetRow{"-x", nullptr}, TargetRow{"--help", nullptr},
        TargetRow{"$(rm -rf ~)", nullptr}, TargetRow{"https://example.com/;rm -rf ~", nullptr},
        TargetRow{"https://example.com/`id`\n", nullptr},
        TargetRow{" https://example.com", nullptr},
        TargetRow{"data:text/html,<script>1</script>", nullptr},
        TargetRow{"tarova-didi://new-url", nullptr}, TargetRow{"ftp://example.com/f", nullptr},
        TargetRow{"smb://host/share", nullptr}, TargetRow{"mailto:", nullptr},
        TargetRow{"http://", nullptr}, TargetRow{"https:example.com", "https://example.com/"}));

struct ShellCall {
  const char* args;
  bool launched;
};

class ShellOpenCommand : public testing::TestWithParam<ShellCall> {};

TEST_P(ShellOpenCommand, LaunchesOnlyCheckedAddressesAndAnswersOnce) {
  std::vector<std::string> launched;
  // An empty optional from the launcher means success; text in it would be the error.
  auto service = platform::make_shell_service([&](const std::string& uri) {
    launched.push_back(uri);
    return std::optional<std::string>{};
  });
  testing_support::FakeApp app;
  auto invocation = FakeInvocation::make("plugin:shell|open", GetParam().args);
  service(app, invocation);
  // Read straight after the call, so the service must answer before it returns, and exactly once.
  EXPECT_EQ(invocation->answers, 1);
  EXPECT_EQ(invocation->kind, GetParam().launched ? "ok" : "error");
  EXPECT_EQ(launched.size(), GetParam().launched ? 1u : 0u);
  if (GetParam().launched) {
    EXPECT_EQ(invocation->value, "null");
  }
}

// The address may come under "path" or "url". A null "with" counts as absent, but a named program
// is refused even when the address is good.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellOpenCommand,
    testing::Values(ShellCall{R"({"path":"https://example.com"})", true},
                    ShellCall{R"({"url":"https://example.com"})", true},
                    ShellCall{R"({"path":"https://example.com","with":null})", true},
                    ShellCall{R"({"path":"https://example.com","with":"firefox"})", false},
                    ShellCall{R"({"path":"https://example.com","with":"/bin/sh"})", false},
                    ShellCall{R"({"path":"file:///bin/sh"})", false},
                    ShellCall{R"({"path":42})", false}, ShellCall{R"({})", false},
                    ShellCall{R"([])", false}, ShellCall{"not json", false}));

TEST(ShellService, ReportsLauncherFailureAndRefusesOtherCommands) {
  auto service = platform::make_shell_service(
      [](const std::string&) { return std::optional<std::string>{"no browser"}; });
  testing_support::FakeApp app;
  auto failed = FakeInvocation::make("plugin:shell|open", R"({"path":"https://example.com"})");
  service(app, failed);
  EXPECT_EQ(failed->kind, "error");
  // The launcher's own words must reach the caller; the text around them is free to change.
  EXPECT_NE(failed->value.find("no browser"), std::string::npos);

  for (const char* command : {"plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill"}) {
    auto other = FakeInvocation::make(command, R"({"program":"sh","args":["-c","id"]})");
    service(app, other);
    EXPECT_EQ(other->kind, "error") << command;
  }
}

}  // namespace
