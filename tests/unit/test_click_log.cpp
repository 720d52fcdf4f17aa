// Click logs: the payload's exact bytes, and delivery to the main window only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_app.hpp"
#include "utils/click_log.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;
using testing_support::SentEvent;

TEST(ClickLogPayload, IsTheTwoMembersInOrderWithoutWhiteSpace) {
  struct Case {
    std::string ksc;
    std::string area;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"desktop", "mau.text", R"({"ksc":"desktop","area":"mau.text"})"},
      {"web", "lag.sordropdown", R"({"ksc":"web","area":"lag.sordropdown"})"},
      {"desktop", "", R"({"ksc":"desktop","area":""})"},
      {"desktop", "a\"b\\c", R"({"ksc":"desktop","area":"a\"b\\c"})"},
      {"desktop", "</script><script>x()</script>",
       R"({"ksc":"desktop","area":"</script><script>x()</script>"})"},
      {"desktop", "line\nbreak\x01", R"({"ksc":"desktop","area":"line\nbreak\u0001"})"},
      {"desktop", "\xe2\x80\xa8", "{\"ksc\":\"desktop\",\"area\":\"\xe2\x80\xa8\"}"},
      {"desktop", "bad\xff", "{\"ksc\":\"desktop\",\"area\":\"bad\xef\xbf\xbd\"}"},
  };
  for (const auto& c : cases) {
    utils::EventArgs args = utils::log_click_args({c.ksc, c.area});
    EXPECT_EQ(args.event, "onLogClick");
    EXPECT_EQ(args.payload_json, c.json) << c.area;
  }
}

// Invalid UTF-8 is left out on purpose, since a replaced byte cannot read back as it was sent. The
// size check rules out additional members.
TEST(ClickLogPayload, ReadsBackAsTheAreaThatWasSent) {
  for (std::string area : {"mau.finish", "", "q\"uote", "</script>", "\xe2\x80\xa8", "\t"}) {
    auto payload = nlohmann::json::parse(utils::log_click_json({"desktop", area}));
    EXPECT_EQ(payload.at("area"), area);
    EXPECT_EQ(payload.at("ksc"), "desktop");
    EXPECT_EQ(payload.size(), 2u);
  }
}

TEST(EmitLogClick, GoesToTheMainWindowOnlyInTheOrderOfTheClicks) {
  FakeApp app{MainLoop::Pumped};
  // The other windows are there to catch a broadcast: the exact list below would then hold more
  // than two events.
  for (auto label : {labels::kMain, labels::kMini, labels::kSetting, labels::kWelcome})
    app.add_window(label);
  utils::emit_log_click(app, "desktop", "mau.finish");
  utils::emit_log_click(app, "web", "lag.tgtdropdown");
  EXPECT_TRUE(app.sent.empty()) << "delivered on the main loop, not on the caller's thread";
  app.pump();
  const std::vector<SentEvent> expected = {
      {"main", "onLogClick", R"({"ksc":"desktop","area":"mau.finish"})"},
      {labels::kMain, "onLogClick", R"({"ksc":"web","area":"lag.tgtdropdown"})"},
  };
  EXPECT_EQ(app.sent, expected);
}

TEST(EmitLogClick, NothingIsSentWithoutAMainWindow) {
  FakeApp app{MainLoop::Pumped};
  for (auto label : {labels::kWelcome, labels::kMini, labels::kSetting}) app.add_window(label);
  utils::emit_log_click(app, "desktop", "mau.set");
  app.pump();
  EXPECT_TRUE(app.sent.empty());
}

// The window is looked up when the task runs, not when the click is logged, so a window closed in
// between leads to neither a send nor a failure.
TEST(EmitLogClick, AMainWindowGoneBeforeDeliveryDropsTheClick) {
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain);
  utils::emit_log_click(app, "desktop", "sho.text");
  app.windows.clear();
  app.pump();
  EXPECT_TRUE(app.sent.empty());
}
