#include "handlers.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "deep_links.hpp"
#include "endpoints.hpp"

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
  if (auto welcome = app.get_window("welcome")) welcome->set_focus();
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
