// The account, error and language-picker windows: each command fills its window's page and shows
// the window over the main window; no window, no event. The picker's choice goes back to main.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/commands/dispatcher.hpp"
#include "main/endpoints.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"
#include "window_labels.hpp"

namespace {

using testing_support::FakeApp;
using testing_support::FakeInvocation;

// Runs one command that must succeed with no value. A failed ASSERT leaves only this helper, not
// the calling test, and it needs the void return type.
void call(FakeApp& app, const std::string& command, const std::string& args) {
  auto invocation = FakeInvocation::make(command, args);
  ASSERT_TRUE(app::invoke_handler(app, invocation));
  EXPECT_EQ(invocation->kind, "ok") << invocation->value;
  EXPECT_EQ(invocation->value, "null");
}

// The label names both the window that must appear and the target of the event. The payload is a
// std::string because the account row builds its text at run time from the server address.
struct Row {
  const char* command;
  const char* args;
  const char* label;
  const char* event;
  std::string payload;
};

class DialogCommands : public ::testing::TestWithParam<Row> {};

TEST_P(DialogCommands, FillThePageThenShowTheWindowOverMain) {
  const Row& row = GetParam();
  FakeApp app;
  auto& main = app.add_window(labels::kMain, true);
  // These numbers give the centred place checked below: x is 100 + (1200 - 200) / 2 = 600 and y is
  // 50 + (800 - 100) / 2 = 400.
  main.position = {100, 50};
  main.size = {1200, 800};
  app.add_window(row.label).size = {200, 100};
  call(app, row.command, row.args);
  // Must be an ASSERT, since the next lines index the list.
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_EQ(app.sent[0].target, row.label);
  EXPECT_EQ(app.sent[0].event, row.event);
  EXPECT_EQ(app.sent[0].payload, row.payload);
  const auto& window = app.windows.at(row.label);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focused);
  EXPECT_EQ(window.position.x, 600);
  EXPECT_EQ(window.position.y, 400);

  // Open already: new data, the focus, and no move.
  app.windows.at(row.label).position = {5, 6};
  // A second call on the visible window sends the event again but leaves the place the user may
  // have given it, so x stays 5 instead of going back to 600.
  call(app, row.command, row.args);
  EXPECT_EQ(app.sent.size(), 2u);
  EXPECT_EQ(app.windows.at(row.label).position.x, 5);
}

// Shown before its page has the data, the window would show an empty or an earlier page.
TEST_P(DialogCommands, ShowTheWindowOnlyOnceThePageHasTakenTheData) {
  const Row& row = GetParam();
  FakeApp app;
  app.add_window(labels::kMain, true);
  app.add_window(row.label);
  // The event is still recorded as sent, but its delivery does not complete until take_deliveries.
  // The command answers in the meantime, so it does not wait for the page.
  app.hold_deliveries = true;
  call(app, row.command, row.args);
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_FALSE(app.windows.at(row.label).visible);
  app.take_deliveries();
  EXPECT_TRUE(app.windows.at(row.label).visible);
  EXPECT_TRUE(app.windows.at(row.label).focused);
}

// The missing window is no error to the caller: call still expects an "ok" answer with null.
TEST_P(DialogCommands, DoNothingWithoutTheirWindow) {
  FakeApp app;
  app.add_window(labels::kMain, true);
  call(app, GetParam().command, GetParam().args);
  EXPECT_TRUE(app.sent.empty());
}

// The payload is not a copy of the arguments. The account command adds the web address, the error
// command turns buttonLabel into button_label and puts it before body, and the language command
// leaves the title out. The comparison is on exact text, so key order counts.
INSTANTIATE_TEST_SUITE_P(
    Windows, DialogCommands,
    ::testing::Values(
        Row{"gnb_account_open",
            R"({"name":"Kim","email":"k@example.com","theme":"dark","isNew":true})",
            labels::kAccount, "onAccountData",
            R"({"web":")" + app::web_server_url() +
                R"(","name":"Kim","email":"k@example.com","theme":"dark","isNew":true})"},
        Row{"error_open", R"({"title":"Saving failed","body":"","buttonLabel":"OK"})",
            labels::kError, "onErrorData",
            R"({"title":"Saving failed","button_label":"OK","body":""})"},
        // The list travels as the text it was, its quotation marks escaped inside the payload.
        Row{"website_translation_language_open",
            R"({"items":"[{\"label\":\"English\",\"id\":\"en\"}]","selected":"en","title":"T"})",
            labels::kWebsiteLanguage, "onWebsiteLanguageData",
            R"({"items":"[{\"label\":\"English\",\"id\":\"en\"}]","selected":"en"})"}));

TEST(LanguagePicker, OpeningTitlesThePickerWithTheCallersText) {
  FakeApp app;
  app.add_window(labels::kMain, true);
  // The earlier title differs from the one in the call, so the check fails if the command leaves
  // it alone.
  app.add_window(labels::kWebsiteLanguage).title = "Select source language";
  call(app, "website_translation_language_open",
       R"({"items":"not json","selected":"","title":"Select target language"})");
  EXPECT_EQ(app.windows.at(labels::kWebsiteLanguage).title, "Select target language");
  // Unread on this side: what the page makes of it is the page's matter.
  EXPECT_EQ(app.sent.at(0).payload, R"({"items":"not json","selected":""})");
}

TEST(LanguagePicker, AChoiceRaisesThePickersCloseAndGoesToMainAsText) {
  // An empty choice is passed on like any other, and the slash and Hangul must arrive without
  // escapes.
  for (const char* chosen : {"ko", "", "zh-TW/한국어"}) {
    FakeApp app;
    app.add_window(labels::kMain, true);
    app.add_window(labels::kWebsiteLanguage, true);
    call(app, "website_translation_language_select",
         std::string(R"({"selected":")") + chosen + R"("})");
    // Comparing the whole list also proves that the close was asked for once and of no other
    // window.
    EXPECT_EQ(app.close_requests, std::vector<std::string>{labels::kWebsiteLanguage});
    ASSERT_EQ(app.sent.size(), 1u);
    EXPECT_EQ(app.sent[0].target, labels::kMain);
    EXPECT_EQ(app.sent[0].event, "onWebsiteLanguageSelect");
    // The payload is a bare JSON string, not an object with a "selected" key.
    EXPECT_EQ(app.sent[0].payload, std::string("\"") + chosen + "\"");
  }
}

TEST(LanguagePicker, AChoiceWithoutThePickerStillReachesMain) {
  // No window is added at all, not even main. The choice is sent to main without first looking for
  // it, unlike the opening commands, which send nothing when their window is missing.
  FakeApp app;
  call(app, "website_translation_language_select", R"({"selected":"en"})");
  EXPECT_TRUE(app.close_requests.empty());
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_EQ(app.sent[0].payload, "\"en\"");
}

}  // namespace
