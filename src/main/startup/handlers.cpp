#include "main/startup/handlers.hpp"

#include <cstdio>
#include <utility>

#include "build_settings.hpp"
#include "main/menus/menu_events.hpp"
#include "main/website/website_windows.hpp"
#include "main/windows/deep_links.hpp"
#include "main/windows/main_window.hpp"
#include "menu/login_menus.hpp"
#include "platform/threads.hpp"

namespace app {

void setup_app(platform::App& app, GlobalKeys keys) {
  std::printf("=> version: %s\n", build_settings::kVersion);
  std::fflush(stdout);
  menu::hide_tray_icon(app);
  if (auto welcome = app.get_window("welcome")) welcome->set_title("Tarova Didi");
  app.listen(platform::kDeepLinkEvent,
             [&app](const std::string& payload) { on_deep_link_url(app, payload); });
  app.listen("onLoginChanged",
             [&app](const std::string& payload) { on_login_changed(app, payload); });
  app.listen("scroll", [&app](const std::string& payload) { on_scroll_event(app, payload); });
  app.listen("onNavigationChanged",
             [&app](const std::string& payload) { on_navigation_changed(app, payload); });
  app.set_tray_handler(on_tray_icon_event);
  app.set_menu_handler(
      [](platform::App& target, const std::string& id) { on_menu_event(target, id); });
  if (auto welcome = app.get_window("welcome")) welcome->set_focus();
  start_global_key_task(app, std::move(keys));
}

void start_global_key_task(platform::App& app, GlobalKeys keys) {
  platform::start_thread([&app, keys = std::move(keys)] {
    listen_global_keys(app, keys);
  }).detach();
}

}  // namespace app
