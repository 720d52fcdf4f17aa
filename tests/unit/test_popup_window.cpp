// The popup and licence windows: where a popup may go, its start-up script, its size, and the
// toggle of the two commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "main/commands/dispatcher.hpp"
#include "main/endpoints.hpp"
#include "main/windows/popup_window.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"
#include "window_labels.hpp"

namespace {

using testing_support::FakeApp;
using testing_support::FakeInvocation;

constexpr const char* kWeb = "https://www.tarovadidi.com";

TEST(PopupPage, StaysOnTheWebOrigin) {
  struct Row {
    const char* url;
    std::optional<std::string> page;
  };
  for (const Row& row : std::vector<Row>{
           {"", "/blank.html"},
           {"/notice", "https://www.tarovadidi.com/notice"},
           {"/", "https://www.tarovadidi.com/"},
           {"/a/../b?x=1#top", "https://www.tarovadidi.com/b?x=1#top"},
           {"/%2F%2Fother.example", "https://www.tarovadidi.com/%2F%2Fother.example"},
           // Joined without a separator, these would name another host.
           {".other.example/x", std::nullopt},
           {"@other.example/x", std::nullopt},
           {":443@other.example", std::nullopt},
           {"notice", std::nullopt},
           {"\\\\other.example", std::nullopt},
           // A path that a reader could take for a host.
           {"//other.example/x", std::nullopt},
           {"/\\other.example", std::nullopt},
           {"/x y/z", "https://www.tarovadidi.com/x%20y/z"},
           // A query or a fragment of the web origin's first page.
           {"?q=1", "https://www.tarovadidi.com/?q=1"},
           {"#x", "https://www.tarovadidi.com/#x"},
           {"?q@other.example/x", "https://www.tarovadidi.com/?q@other.example/x"},
           {"#@other.example", "https://www.tarovadidi.com/#@other.example"},
           // A joined text that is no URL.
           {"/\xff", std::nullopt},
       }) {
    EXPECT_EQ(app::popup_page(row.url, kWeb), row.page) << row.url;
  }
}

TEST(PopupPage, KeepsThePortOfTheWebOrigin) {
  EXPECT_EQ(app::popup_page("/notice", "http://127.0.0.2:18080"),
            std::optional<std::string>("http://127.0.0.2:18080/notice"));
  EXPECT_EQ(app::popup_page("/notice", "not a url"), std::nullopt);
}

TEST(PopupStartScript, WrapsTheScriptAsTheLoadHandler) {
  EXPECT_EQ(app::popup_start_script("document.title = 'X';"),
            "window.onload = function() {\n          document.title = 'X';\n        }\n      ");
  EXPECT_EQ(app::popup_start_script(""),
            "window.onload = function() {\n          \n        }\n      ");
}

TEST(PopupSize, FitsTheMonitor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double asked, limit, fitted;
  };
  for (const Row& row : std::vector<Row>{{320, 1920, 320},
                                         {0, 1920, 1},
                                         {-50, 1920, 1},
                                         {1e308, 1920, 1920},
                                         {inf, 1080, 1080},
                                         {-inf, 1080, 1},
                                         {nan, 1080, 1080},
                                         {0.5, 1080, 1}}) {
    EXPECT_EQ(app::fit_extent(row.asked, row.limit), row.fitted) << row.asked;
  }
}

TEST(LicensePage, MacOnlyForExactlyMac) {
  EXPECT_EQ(app::license_page("mac"), "/mac_1.2.1.html");
  for (const char* os : {"win", "Mac", "macos", "", "linux"})
    EXPECT_EQ(app::license_page(os), "/win_1.2.1.html") << os;
}

std::shared_ptr<FakeInvocation> call(FakeApp& app, const std::string& command,
                                     const std::string& args) {
  auto invocation = FakeInvocation::make(command, args);
  EXPECT_TRUE(app::invoke_handler(app, invocation));
  EXPECT_EQ(invocation->answers, 1);
  EXPECT_EQ(invocation->value, "null");
  return invocation;
}

const char* kOpen =
    R"({"url":"/notice","title":"T","width":320,"height":240,"script":"document.title='X'"})";

TEST(PopupCommands, EitherCommandOpensOneOrClosesTheOneThere) {
  FakeApp app;
  call(app, "window_open", kOpen);
  ASSERT_EQ(app.created.size(), 1u);
  const auto& popup = app.created[0];
  EXPECT_EQ(popup.label, labels::kPopup);
  EXPECT_EQ(popup.url, app::web_server_url() + "/notice");
  EXPECT_EQ(popup.title, "T");
  EXPECT_EQ(popup.width, 320);
  EXPECT_EQ(popup.height, 240);
  EXPECT_FALSE(popup.minimizable);
  EXPECT_FALSE(popup.maximizable);
  EXPECT_TRUE(popup.skip_taskbar);
  EXPECT_TRUE(popup.stay_on_origin);
  EXPECT_TRUE(popup.user_agent.empty());
  EXPECT_EQ(popup.init_scripts,
            std::vector<std::string>{app::popup_start_script("document.title='X'")});

  // The licence window closes the popup, and the next call opens again.
  call(app, "license_open", R"({"os":"win"})");
  EXPECT_FALSE(app.windows.count(labels::kPopup));
  EXPECT_EQ(app.created.size(), 1u);
  call(app, "license_open", R"({"os":"mac"})");
  ASSERT_EQ(app.created.size(), 2u);
  const auto& licence = app.created[1];
  EXPECT_EQ(licence.url, "/mac_1.2.1.html");
  EXPECT_EQ(licence.title, "");
  EXPECT_EQ(licence.width, 800);
  EXPECT_EQ(licence.height, 600);
  EXPECT_TRUE(licence.skip_taskbar);
  EXPECT_TRUE(licence.stay_on_origin);
  EXPECT_TRUE(licence.init_scripts.empty());
  call(app, "window_open", kOpen);
  EXPECT_FALSE(app.windows.count(labels::kPopup));
  EXPECT_EQ(app.created.size(), 2u);
}

TEST(PopupCommands, AnAddressOffTheWebOriginOpensNothing) {
  FakeApp app;
  app.monitor_list = {{"FAKE0", 0, 0, 1920, 1080, 1.0}};
  call(app, "window_open",
       R"({"url":"@other.example","title":"T","width":320,"height":240,"script":""})");
  EXPECT_TRUE(app.created.empty());
  call(app, "window_open", R"({"url":"","title":"T","width":1e308,"height":-1,"script":""})");
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].url, "/blank.html");
  // Limited by the monitor, 1920 x 1080 at scale 1.
  EXPECT_EQ(app.created[0].width, 1920);
  EXPECT_EQ(app.created[0].height, 1);
}

}  // namespace
