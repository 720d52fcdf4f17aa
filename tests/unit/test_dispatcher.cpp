/*
 * Passes commands by name to app::invoke_handler and checks what the invocation recorded: its
 * kind, its value and the number of answers. A false return means the name was not taken and
 * nothing was answered, while a taken name gets one answer even when its arguments do not fit. The
 * language test changes the process's locale variables, so a guard object restores them
 * afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "main/commands/dispatcher.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"

using testing_support::FakeApp;
using testing_support::FakeInvocation;

TEST(Dispatcher, EveryCommandGetsExactlyOneAnswer) {
  // Walks the program's own list, so a new command is covered once it is in there. Commands that
  // need arguments may answer with an error to "{}"; only the count matters.
  for (std::string_view name : app::kCommandNames) {
    FakeApp app;
    auto call = FakeInvocation::make(std::string(name), "{}");
    EXPECT_TRUE(app::invoke_handler(app, call)) << name;
    EXPECT_EQ(call->answers, 1) << name;
  }
}

TEST(Dispatcher, ArgumentsAreDecodedBeforeTheCommandRuns) {
  FakeApp app;
  // With a main window, the command would send its click log there.
  app.add_window("main", true);
  auto call = FakeInvocation::make("send_log_click", "{\"area\":5}");
  ASSERT_TRUE(app::invoke_handler(app, call));
  EXPECT_EQ(call->kind, "error");
  EXPECT_NE(call->value.find("send_log_click"), std::string::npos);
  // The streamed text is evaluated only on failure, when the list has a first element, so front()
  // is not reached on an empty one.
  EXPECT_TRUE(app.sent.empty()) << "the command ran: " << app.sent.front().event;

  // This counterpart shows that the silence above came from the bad argument and not from a
  // missing window.
  auto valid = FakeInvocation::make("send_log_click", "{\"area\":\"x.y\"}");
  ASSERT_TRUE(app::invoke_handler(app, valid));
  EXPECT_EQ(app.sent_named("onLogClick").size(), 1u) << "the same call with a text area runs";
}

TEST(Dispatcher, OtherNamesAreLeftToTheFramework) {
  FakeApp app;
  // Names match exactly: a capital letter or a trailing space is enough to make one foreign.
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
  // Looks for a slash right before the closing quotation mark, so slashes inside the address do
  // not count.
  EXPECT_EQ(call->value.find("/\""), std::string::npos);  // no trailing slash
}

namespace {

// Sets the locale variables for one test and puts back what was there.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      // An unset variable is kept apart from an empty one, so the destructor can remove it instead
      // of setting it to "".
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i])
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kNames[i]);
    }
  }
  // Only LANG set, to `lang` (none when null).
  void use(const char* lang) {
    // The other three take precedence over LANG in the usual locale lookup, so one left over from
    // the machine could decide the answer.
    for (const char* name : kNames) ::unsetenv(name);
    if (lang) ::setenv("LANG", lang, 1);
  }

 private:
  // Entry i of saved_ belongs to name i, so both loops must walk this list in the same order.
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace

TEST(Dispatcher, TheLanguageCodeIsAnsweredAsThePagesNameIt) {
  struct Case {
    const char* lang;  // LANG; null: none set
    const char* answer;
  };
  // With no locale the answer is "ko", but an unsupported one gives "en". Chinese needs a known
  // region: zh_Hans_CN gives "zh-CN", while zh_Hans alone and zh_HK fall back to "en". Case counts
  // too, as KO_KR shows.
  const Case cases[] = {
      {"ko_KR.UTF-8", R"("ko")"},
      {nullptr, R"("ko")"},
      {"zh_CN.UTF-8", R"("zh-CN")"},
      {"zh_Hans_CN", R"("zh-CN")"},
      {"zh_TW.UTF-8", R"("zh-TW")"},
      {"zh_Hant_TW", R"("zh-TW")"},
      {"zh_HK.UTF-8", R"("en")"},
      {"zh_Hans", R"("en")"},
      {"fr_FR.UTF-8", R"("en")"},
      {"ja_JP.UTF-8", R"("ja")"},
      {"vi", R"("vi")"},
      {"id_ID.UTF-8", R"("id")"},
      {"en_US.UTF-8", R"("en")"},
      {"KO_KR.UTF-8", R"("en")"},
  };
  // One guard spans all the cases. They share a process, so the command must read the variables on
  // each call and not remember its first answer.
  LocaleEnvironment environment;
  for (const auto& c : cases) {
    environment.use(c.lang);
    FakeApp app;
    auto call = FakeInvocation::make("get_app_i18n_code");
    ASSERT_TRUE(app::invoke_handler(app, call));
    EXPECT_EQ(call->kind, "ok");
    EXPECT_EQ(call->value, c.answer) << (c.lang ? c.lang : "no LANG");
  }
}
