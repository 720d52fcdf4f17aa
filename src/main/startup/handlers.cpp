#include "main/startup/handlers.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "build_settings.hpp"
#include "main/menus/menu_events.hpp"
#include "main/startup/deep_links.hpp"
#include "main/startup/endpoints.hpp"
#include "main/website/website_windows.hpp"
#include "main/windows/main_window.hpp"
#include "main/windows/mini_window.hpp"
#include "menu/app_menu.hpp"
#include "menu/login_menus.hpp"
#include "platform/core/bounded_json.hpp"
#include "platform/core/event_forms.hpp"
#include "platform/threads.hpp"
#include "webview_window/webview_window.hpp"

namespace app {

namespace {
using json = nlohmann::json;
}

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

// The login state decides what closing the main window does, which form both menus take, whether
// the tray shows, and, once logged in, that the mini window exists.
void on_login_changed(platform::App& app, const std::string& payload_json) {
  // The page's record is one boolean; anything much longer is not one and is not parsed.
  constexpr std::size_t kMaxLoginPayload = 1024;
  if (!platform::is_bounded_json(payload_json, kMaxLoginPayload)) return;
  auto login = platform::events::read_login_event(payload_json);
  if (!login) return;
  set_login_flag(login->is_login);
  menu::spawn_login_menus(app, login->is_login);
  if (login->is_login) spawn_mini_window(app);
}

// The translated page's scrolling, applied to the original page.
void on_scroll_event(platform::App& app, const std::string& payload_json) {
  scroll_original(app, payload_json);
}

// The history items follow the main window's page: off on the start page and under the image and
// document paths, on everywhere else.
void on_navigation_changed(platform::App& app, const std::string& payload_json) {
  // A page's address with a long text to translate in its query is still far below this.
  constexpr std::size_t kMaxNavigationPayload = 1024 * 1024;
  if (!platform::is_bounded_json(payload_json, kMaxNavigationPayload)) return;
  auto navigation = platform::events::read_navigation_change_event(payload_json);
  if (!navigation) return;
  const bool enabled = menu::history_items_enabled(navigation->url, web_server_url());
  menu::set_history_nav_enabled(enabled);
  menu::spawn_menu_item_update(app, "history_back", enabled);
  menu::spawn_menu_item_update(app, "history_forward", enabled);
}

}  // namespace app
