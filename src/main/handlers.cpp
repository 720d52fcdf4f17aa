#include "handlers.hpp"

#include <cstdio>
#include <thread>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "capture/capture_windows.hpp"
#include "deep_links.hpp"
#include "endpoints.hpp"
#include "utils/click_log.hpp"
#include "webview_window/webview_window.hpp"

namespace app {

namespace {
using json = nlohmann::json;
}

void setup_app(platform::App& app) {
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
  start_global_key_task(app);
}

void on_menu_event(platform::App& app, const std::string& id) {
  if (id == "quit") {
    utils::emit_log_click(app, "desktop", "mau.finish");
    capture_close(app);
    app.request_exit(0);
  } else if (id == "version") {
    utils::emit_log_click(app, "desktop", "mau.version");
    show_window(app, "info", true);
  } else if (id == "setting") {
    utils::emit_log_click(app, "desktop", "mau.set");
    show_window(app, "setting", true);
  }
  // The other items come with the menu events.
}

void start_global_key_task(platform::App&) {
  // The hook task lives for the rest of the process; it installs the global keyboard hook once
  // the gesture is built, and until then ends at once.
  std::thread([] {}).detach();
}

// Bodies come with the menus, the tray and the website-translation windows.
void on_login_changed(platform::App&, const std::string&) {}
void on_scroll_event(platform::App&, const std::string&) {}
void on_navigation_changed(platform::App&, const std::string&) {}

void on_window_event(platform::App& app, const std::string& label,
                     const platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  if (label == "welcome") {
    app.exit_now(0);
    return;
  }
  if (label == "popup") return;
  // Configured windows keep their pages: closing one hides it.
  *event.prevent_close = true;
  if (auto window = app.get_window(label)) window->hide();
}

void on_run_event(platform::App&, platform::RunEvent&) {}

}  // namespace app
