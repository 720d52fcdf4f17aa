// The main window: its start page and settings, the user agent, the login rule, the login answer
// on page starts, and the three main-window commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "main/commands/dispatcher.hpp"
#include "main/endpoints.hpp"
#include "main/windows/deep_links.hpp"
#include "main/windows/main_window.hpp"
#include "platform/scripts.hpp"
#include "support/fake_app.hpp"
#include "utils/program_files.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

using nlohmann::json;

constexpr const char* kWeb = "https://www.tarovadidi.com";
constexpr const char* kLocalWeb = "http://127.0.0.2:18080";

TEST(LoginRule, SchemeAndHostOfTheWebOrigin) {
  struct Row {
    const char* url;
    const char* origin;
    bool logged_in;
  };
  for (const Row& row : std::vector<Row>{
           {"https://www.tarovadidi.com", kWeb, true},
           {"https://www.tarovadidi.com/translate?sl=ko#top", kWeb, true},
           {"https://www.tarovadidi.com:8443/login", kWeb, true},
           {"https://user:secret@www.tarovadidi.com/", kWeb, true},
           {"HTTPS://WWW.TAROVADIDI.COM/", kWeb, true},
           {"https://account.tarovadidi.com/", kWeb, false},
           {"https://sub.www.tarovadidi.com/", kWeb, false},
           {"https://tarovadidi.com/", kWeb, false},
           {"http://www.tarovadidi.com/", kWeb, false},
           // Texts that the web origin's text contains, yet other sites.
           {"https://www.tarovadidi.co/", kWeb, false},
           {"https://www.tarova/", kWeb, false},
           {"https://www.tarovadidi.com.evil.example/", kWeb, false},
           {"https://evil.example/?https://www.tarovadidi.com", kWeb, false},
           // Pages without a host.
           {"about:blank", kWeb, false},
           {"data:text/html,https://www.tarovadidi.com", kWeb, false},
           {"file:///www.tarovadidi.com", kWeb, false},
           {"", kWeb, false},
           {"not a url", kWeb, false},
           // An IP host counts when it is the web origin's.
           {"http://127.0.0.2:18080/login?url=x", kLocalWeb, true},
           {"http://127.0.0.2/", kLocalWeb, true},
           {"http://2130706434:18080/", kLocalWeb, true},
           {"http://127.0.0.3:18080/", kLocalWeb, false},
           {"http://127.0.0.22:18080/", kLocalWeb, false},
           {"https://127.0.0.2:18080/", kLocalWeb, false},
           {"http://[::1]:18080/", kLocalWeb, false},
       }) {
    EXPECT_EQ(app::is_login_url(std::string_view(row.url), row.origin), row.logged_in)
        << row.url << " against " << row.origin;
  }
}

TEST(UserAgent, TheServiceTokenFollowsThePagesText) {
  EXPECT_EQ(app::service_user_agent("Mozilla/5.0 (X11; Linux x86_64)", "1.4.0"),
            "Mozilla/5.0 (X11; Linux x86_64) ZuroDesktop,TarovaDidiApp/WIN,v1.4.0");
  EXPECT_EQ(app::service_user_agent("", "1.4.0"), " ZuroDesktop,TarovaDidiApp/WIN,v1.4.0");
}

TEST(UserAgent, PageTextIsMadeFitForAHeader) {
  const std::string long_ascii(600, 'a');
  const std::string at_limit(512, 'b');
  // 511 bytes and a three-byte character: the character would end past the limit.
  const std::string split = std::string(511, 'c') + "\xED\x95\x9C";
  struct Row {
    std::string in;
    std::string out;
  };
  for (const Row& row : std::vector<Row>{
           {"Mozilla/5.0 (X11)", "Mozilla/5.0 (X11)"},
           {"a\r\nX-Injected: 1", "aX-Injected: 1"},
           {std::string("t\tab\x7f\x01\0z", 8), "tabz"},
           {"caf\xC3\xA9", "caf\xC3\xA9"},
           {"bad\xFF", "bad\xEF\xBF\xBD"},
           {long_ascii, std::string(512, 'a')},
           {at_limit, at_limit},
           {split, std::string(511, 'c')},
       }) {
    EXPECT_EQ(app::clean_user_agent(row.in), row.out);
  }
}

// The window "main" built on the thread of the caller that plays the main thread.
platform::WindowOptions built_main_window(FakeApp& app, const std::string& ua) {
  app::create_main_window(app, ua);
  EXPECT_EQ(app.created.size(), 1u);
  return app.created.empty() ? platform::WindowOptions{} : app.created.back();
}

TEST(MainWindow, SettingsOfTheBuild) {
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kWelcome, true);
  app.theme = platform::Theme::Dark;
  const auto o = built_main_window(app, "Page UA\r\n");
  EXPECT_EQ(o.label, labels::kMain);
  EXPECT_EQ(o.title, "Tarova Didi");
  EXPECT_EQ(o.width, 1200);
  EXPECT_EQ(o.height, 800);
  ASSERT_TRUE(o.min_size);
  EXPECT_EQ(o.min_size->width, 400);
  EXPECT_EQ(o.min_size->height, 630);
  EXPECT_TRUE(o.center);
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.resizable && o.minimizable && o.maximizable && o.closable && o.decorations);
  EXPECT_EQ(o.theme, platform::Theme::Dark);
  EXPECT_EQ(o.user_agent, "Page UA ZuroDesktop,TarovaDidiApp/WIN,v1.4.0");
  EXPECT_TRUE(o.enable_navigation_api);
  EXPECT_EQ(o.init_scripts,
            std::vector<std::string>{std::string(utils::program_script("main_init.js"))});
  ASSERT_TRUE(o.menu);
  ASSERT_EQ(o.menu->items.size(), 4u) << "the logged-out form";
  EXPECT_EQ(o.menu->items[0].id, "history_back");
  EXPECT_TRUE(app.page_load.count(labels::kMain));
  EXPECT_TRUE(app.navigation.count(labels::kMain));
}

TEST(MainWindow, StartsLightWhenNoWindowKnowsTheTheme) {
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.theme = platform::Theme::Dark;  // no window to ask
  EXPECT_EQ(built_main_window(app, "x").theme, platform::Theme::Light);
}

TEST(MainWindow, StartPageFromTheCurrentDeepLink) {
  testing_support::install_language_tables();
  const std::string base = app::web_server_url();
  struct Row {
    const char* link;  // nullptr: none
    std::string return_to;
  };
  std::vector<Row> rows;
  if (!app::deep_link_store().current()) rows.push_back({nullptr, base});
  rows.insert(rows.end(), {
                              {"tarova-didi://app", base},
                              {"tarova-didi://app/image", base + "/image"},
                              {"tarova-didi://app/docs?x=1&y=2", base + "/docs?x=1&y=2"},
                              {"tarova-didi://app/a://app/b", base + "/a"},
                              {"tarova-didi://app.evil.example/x", base},
                              {"tarova-didi://app@evil.example/x", base},
                          });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link ? row.link : "(none)");
    if (row.link) app::deep_link_store().replace(*platform::Url::parse(row.link));
    FakeApp app{MainLoop::Pumped};
    app.add_window(labels::kWelcome);
    const auto o = built_main_window(app, "x");
    const std::string prefix = base + "/login?url=";
    ASSERT_EQ(o.url.substr(0, prefix.size()), prefix);
    const std::string encoded = o.url.substr(prefix.size());
    EXPECT_EQ(encoded.find_first_of("/:?=& "), std::string::npos) << encoded;
    EXPECT_EQ(platform::percent_decode(encoded), row.return_to);
  }
}

TEST(MainWindow, EveryPageStartTellsAllPagesTheLoginState) {
  FakeApp app{MainLoop::Pumped};
  app::on_main_page_load(app, platform::PageLoadEvent::Finished, "https://www.tarovadidi.com/",
                         kWeb);
  EXPECT_TRUE(app.sent.empty());
  for (const char* url : {"https://www.tarovadidi.com/login", "https://www.tarovadidi.com/",
                          "https://account.tarovadidi.com/", "about:blank"}) {
    app::on_main_page_load(app, platform::PageLoadEvent::Started, url, kWeb);
  }
  ASSERT_EQ(app.sent.size(), 4u);
  const std::vector<bool> expected{true, true, false, false};
  for (std::size_t i = 0; i < app.sent.size(); ++i) {
    EXPECT_EQ(app.sent[i].target, "");
    EXPECT_EQ(app.sent[i].event, "onLoggedIn");
    EXPECT_EQ(app.sent[i].payload, app::logged_in_payload(expected[i]));
    EXPECT_EQ(json::parse(app.sent[i].payload).at("isLogin"), expected[i]);
  }
  EXPECT_TRUE(app::main_page_started());
}

TEST(MainWindow, NavigationClosesTheAuxiliaryWindowsAndProceeds) {
  FakeApp app{MainLoop::Pumped};
  for (const char* label :
       {labels::kMain, labels::kWelcome, labels::kOriginal, labels::kTranslate, labels::kSetting})
    app.add_window(label, true);
  EXPECT_TRUE(app::on_main_navigation(app, "https://www.tarovadidi.com/image"));
  app.pump();
  EXPECT_FALSE(app.has(labels::kOriginal));
  EXPECT_FALSE(app.has(labels::kTranslate));
  EXPECT_FALSE(app.windows[labels::kSetting].visible);
  EXPECT_TRUE(app.windows[labels::kWelcome].visible);
  EXPECT_TRUE(app.windows[labels::kMain].visible);
}

TEST(MainWindowCommands, MainCreateBuildsOnceAndThenAnswersTheWelcomePage) {
  app::reset_main_window_state();  // an earlier case may have started a page
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kWelcome, true);
  // Two calls while the first build is under way: one window, one build.
  app::main_create(app, "first");
  app::main_create(app, "second");
  EXPECT_EQ(app::stored_user_agent(), "second");
  ASSERT_TRUE(app.pump_until([&] { return !app::main_window_building(); }));  // the build has left
  ASSERT_TRUE(app.has(labels::kMain));
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].user_agent, "first ZuroDesktop,TarovaDidiApp/WIN,v1.4.0");
  EXPECT_TRUE(app.sent.empty()) << "the first page start answers, not the command";

  // The window exists but no page has started: nothing.
  app::main_create(app, "third");
  EXPECT_TRUE(app.sent.empty());
  EXPECT_EQ(app.created.size(), 1u);

  // After a page start the command answers the welcome page alone, for the page shown now.
  app.page_load[labels::kMain](platform::PageLoadEvent::Started, app.windows[labels::kMain].url);
  app.sent.clear();
  app.windows[labels::kMain].url = "https://account.tarovadidi.com/";
  app::main_create(app, "fourth\n");
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_EQ(app.sent[0].target, labels::kWelcome);
  EXPECT_EQ(app.sent[0].event, "onLoggedIn");
  EXPECT_EQ(app.sent[0].payload, R"({"isLogin":false})");
  EXPECT_EQ(app::stored_user_agent(), "fourth");
  EXPECT_EQ(app.created.size(), 1u);
}

TEST(MainWindowCommands, ShowMainPutsTheMainWindowInTheWelcomeWindowsPlace) {
  FakeApp app{MainLoop::Pumped};
  auto& welcome = app.add_window(labels::kWelcome, true);
  app::show_main(app);  // before the main window exists
  EXPECT_FALSE(welcome.visible);
  EXPECT_FALSE(app.has(labels::kMain));

  welcome.visible = true;
  auto& main = app.add_window(labels::kMain, false);
  main.minimized = true;
  main.skip_taskbar = true;
  app::show_main(app);
  EXPECT_FALSE(welcome.visible);
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  EXPECT_FALSE(main.skip_taskbar);
}

class Call final : public platform::Invocation {
 public:
  Call(std::string command, std::string args)
      : command_(std::move(command)), args_(std::move(args)) {}
  const std::string& command() const override { return command_; }
  const std::string& args_json() const override { return args_; }
  const platform::Caller& caller() const override { return caller_; }
  void resolve(const std::string& json) override { resolved = json; }
  void reject(const std::string& json) override { rejected = json; }
  std::optional<std::string> resolved, rejected;

 private:
  std::string command_, args_;
  platform::Caller caller_{labels::kWelcome, "app://localhost"};
};

TEST(MainWindowCommands, ArgumentsAndAnswers) {
  FakeApp app{MainLoop::Pumped};
  struct Row {
    const char* command;
    const char* args;
    bool handled;
    std::optional<std::string> resolved;
    bool rejected;
  };
  const bool logged_in = app::is_logged_in();
  for (const Row& row : std::vector<Row>{
           {"main_create", "{}", true, std::nullopt, true},
           {"main_create", R"({"ua":7})", true, std::nullopt, true},
           {"update_theme", R"({"theme":null})", true, std::nullopt, true},
           {"update_theme", R"({"theme":"dark"})", true, "null", false},
           {"show_main", "{}", true, "null", false},
           {"is_logged_in", "{}", true, logged_in ? "true" : "false", false},
           {"get_update_server", "{}", true, nlohmann::json(app::get_update_server()).dump(),
            false},
           {"plugin:store|get", "{}", false, std::nullopt, false},
       }) {
    SCOPED_TRACE(std::string(row.command) + " " + row.args);
    auto call = std::make_shared<Call>(row.command, row.args);
    EXPECT_EQ(app::invoke_handler(app, call), row.handled);
    EXPECT_EQ(call->resolved, row.resolved);
    EXPECT_EQ(call->rejected.has_value(), row.rejected);
  }
  app::set_login_flag(!logged_in);
  EXPECT_EQ(app::is_logged_in(), !logged_in);
}

}  // namespace
