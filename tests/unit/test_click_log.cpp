// Click logs: the payload's exact bytes, and delivery to the main window only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "utils/click_log.hpp"
#include "window_labels.hpp"

using platform::Monitor;
using platform::Position;
using platform::Size;

namespace {

class InertWindow final : public platform::Window {
 public:
  explicit InertWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {}
  void hide() override {}
  void set_focus() override {}
  void unminimize() override {}
  void minimize() override {}
  void close() override {}
  void destroy() override {}
  bool is_visible() const override { return true; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  void set_fullscreen(bool) override {}
  void set_title(const std::string&) override {}
  std::string title() const override { return ""; }
  void set_always_on_top(bool) override {}
  void set_skip_taskbar(bool) override {}
  Position outer_position() const override { return {}; }
  Size outer_size() const override { return {}; }
  double scale_factor() const override { return 1.0; }
  void set_position(Position) override {}
  void set_size(Size) override {}
  void center() override {}
  std::optional<Monitor> current_monitor() const override { return std::nullopt; }
  std::string url() const override { return ""; }
  void navigate(const std::string&) override {}
  void set_dark_title_bar(bool) override {}
  void focus_page() override {}
  void redraw() override {}
  void editing_command(std::string_view) override {}
  void run_script(std::string_view, const std::string&) override {}
  bool can_go_back() const override { return false; }
  bool can_go_forward() const override { return false; }
  void go_back() override {}
  void go_forward() override {}

 private:
  std::string label_;
};

struct Emitted {
  std::string target;  // empty: to every window
  std::string event;
  std::string payload;
  bool operator==(const Emitted&) const = default;
};

// Windows are labels; events are recorded; work posted to the main loop waits until run_posted.
class FakeApp final : public platform::App {
 public:
  std::set<std::string> labels;
  std::vector<Emitted> emitted;
  std::vector<std::function<void()>> posted;

  void run_posted() {
    auto work = std::move(posted);
    posted.clear();
    for (auto& w : work) w();
  }

  std::shared_ptr<platform::Window> get_window(std::string_view label) override {
    if (!labels.count(std::string(label))) return nullptr;
    return std::make_shared<InertWindow>(std::string(label));
  }
  std::vector<std::string> window_labels() const override { return {labels.begin(), labels.end()}; }
  bool create_window(const platform::WindowOptions&) override { return false; }
  void on_page_load(std::string_view,
                    std::function<void(platform::PageLoadEvent, const std::string&)>) override {}
  void on_navigation(std::string_view, std::function<void(const std::string&)>) override {}
  void emit(std::string_view event, const std::string& payload) override {
    emitted.push_back({"", std::string(event), payload});
  }
  void emit_to(std::string_view label, std::string_view event,
               const std::string& payload) override {
    emitted.push_back({std::string(label), std::string(event), payload});
  }
  platform::ListenerId listen(std::string_view, platform::EventHandler) override { return 0; }
  void unlisten(platform::ListenerId) override {}
  void register_service(std::string_view, platform::ServiceHandler) override {}
  std::vector<std::string> service_names() const override { return {}; }
  void set_tray_visible(bool) override {}
  bool tray_visible() const override { return false; }
  std::vector<Monitor> monitors() const override { return {}; }
  std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<platform::Theme> system_theme() const override { return std::nullopt; }
  void run_on_main(std::function<void()> work) override { posted.push_back(std::move(work)); }
  void request_exit(int) override {}
  void exit_now(int) override {}
};

}  // namespace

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

TEST(ClickLogPayload, ReadsBackAsTheAreaThatWasSent) {
  for (std::string area : {"mau.finish", "", "q\"uote", "</script>", "\xe2\x80\xa8", "\t"}) {
    auto payload = nlohmann::json::parse(utils::log_click_json({"desktop", area}));
    EXPECT_EQ(payload.at("area"), area);
    EXPECT_EQ(payload.at("ksc"), "desktop");
    EXPECT_EQ(payload.size(), 2u);
  }
}

TEST(EmitLogClick, GoesToTheMainWindowOnlyInTheOrderOfTheClicks) {
  FakeApp app;
  app.labels = {labels::kMain, labels::kMini, labels::kSetting, labels::kWelcome};
  utils::emit_log_click(app, "desktop", "mau.finish");
  utils::emit_log_click(app, "web", "lag.tgtdropdown");
  EXPECT_TRUE(app.emitted.empty()) << "delivered on the main loop, not on the caller's thread";
  app.run_posted();
  const std::vector<Emitted> expected = {
      {"main", "onLogClick", R"({"ksc":"desktop","area":"mau.finish"})"},
      {labels::kMain, "onLogClick", R"({"ksc":"web","area":"lag.tgtdropdown"})"},
  };
  EXPECT_EQ(app.emitted, expected);
}

TEST(EmitLogClick, NothingIsSentWithoutAMainWindow) {
  FakeApp app;
  app.labels = {labels::kWelcome, labels::kMini, labels::kSetting};
  utils::emit_log_click(app, "desktop", "mau.set");
  app.run_posted();
  EXPECT_TRUE(app.emitted.empty());
}

TEST(EmitLogClick, AMainWindowGoneBeforeDeliveryDropsTheClick) {
  FakeApp app;
  app.labels = {labels::kMain};
  utils::emit_log_click(app, "desktop", "sho.text");
  app.labels.clear();
  app.run_posted();
  EXPECT_TRUE(app.emitted.empty());
}
