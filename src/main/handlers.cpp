#include "handlers.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "build_settings.hpp"
#include "capture/capture_windows.hpp"
#include "deep_links.hpp"
#include "endpoints.hpp"
#include "main_window.hpp"
#include "platform/core/event_forms.hpp"
#include "platform/threads.hpp"
#include "quit_requests.hpp"
#include "utils/click_log.hpp"
#include "website_windows.hpp"
#include "webview_window/webview_window.hpp"

namespace app {

namespace {
using json = nlohmann::json;
}

void setup_app(platform::App& app, GlobalKeys keys) {
  std::printf("=> version: %s\n", build_settings::kVersion);
  std::fflush(stdout);
  app.set_tray_visible(false);
  if (auto welcome = app.get_window("welcome")) welcome->set_title("Tarova Didi");
  app.listen(platform::kDeepLinkEvent,
             [&app](const std::string& payload) { on_deep_link_url(app, payload); });
  app.listen("onLoginChanged",
             [&app](const std::string& payload) { on_login_changed(app, payload); });
  app.listen("scroll", [&app](const std::string& payload) { on_scroll_event(app, payload); });
  app.listen("onNavigationChanged",
             [&app](const std::string& payload) { on_navigation_changed(app, payload); });
  app.set_menu_handler(on_menu_event);
  if (auto welcome = app.get_window("welcome")) welcome->set_focus();
  start_global_key_task(app, std::move(keys));
}

void on_menu_event(platform::App& app, const std::string& id) {
  if (id == "quit") {
    // The click log is queued before the exit request, so it reaches the main window first.
    utils::emit_log_click(app, "desktop", "mau.finish");
    capture_close(app);
    request_quit(app, QuitSource::Menu);
  } else if (id == "version") {
    utils::emit_log_click(app, "desktop", "mau.version");
    show_window(app, "info", true);
  } else if (id == "setting") {
    utils::emit_log_click(app, "desktop", "mau.set");
    show_window(app, "setting", true);
  }
  // The other items come with the menu events.
}

void start_global_key_task(platform::App& app, GlobalKeys keys) {
  platform::start_thread([&app, keys = std::move(keys)] {
    listen_global_keys(app, keys);
  }).detach();
}

// The login flag decides what closing the main window does. The menus and the tray follow it
// too; they come with their own change.
void on_login_changed(platform::App&, const std::string& payload_json) {
  // The page's record is one boolean; anything much longer is not one and is not parsed.
  constexpr std::size_t kMaxLoginPayload = 1024;
  if (payload_json.size() > kMaxLoginPayload) return;
  if (auto login = platform::events::read_login_event(payload_json))
    set_login_flag(login->is_login);
}

// The translated page's scrolling, applied to the original page.
void on_scroll_event(platform::App& app, const std::string& payload_json) {
  scroll_original(app, payload_json);
}
void on_navigation_changed(platform::App&, const std::string&) {}

}  // namespace app
