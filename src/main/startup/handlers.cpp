/*
 * Connects page events, the tray and the menu to their handlers, and starts the copy gesture's
 * thread as the last step. The listeners keep a reference to the app, which therefore has to
 * outlive them. GlobalKeyTask owns what its thread uses, from start until stop has joined it.
 */
#include "main/startup/handlers.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include "build_settings.hpp"
#include "main/menus/menu_events.hpp"
#include "main/website/website_windows.hpp"
#include "main/windows/deep_links.hpp"
#include "main/windows/main_window.hpp"
#include "menu/login_menus.hpp"
#include "platform/threads.hpp"
#include "window_labels.hpp"

namespace app {

void setup_app(platform::App& app, GlobalKeys keys, GlobalKeyTask& task) {
  std::printf("=> version: %s\n", build_settings::kVersion);
  std::fflush(stdout);
  menu::hide_tray_icon(app);
  if (auto welcome = app.get_window(labels::kWelcome)) welcome->set_title("Tarova Didi");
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
  if (auto welcome = app.get_window(labels::kWelcome)) welcome->set_focus();
  task.start(app, std::move(keys));
}

void GlobalKeyTask::start(platform::App& app, GlobalKeys keys) {
  // A second start while the thread is held changes nothing, and the keys passed with it are
  // dropped.
  if (thread_.joinable()) return;
  // Held here, not by the thread: the clipboard lets go of the toolkit on the main thread.
  keys_ = std::move(keys);
  try {
    // The thread reads keys_ and stop_ through this, so keys_ is filled before it starts and the
    // task must stay alive until the join.
    thread_ = platform::start_thread([this, &app] { listen_global_keys(app, keys_, stop_); });
  } catch (const std::system_error&) {
    std::fputs("=> the copy gesture is unavailable: no thread for its listener\n", stderr);
  }
}

void GlobalKeyTask::stop() {
  // Asked before the join, which would otherwise wait for a listener nobody told to end. A further
  // call, such as the destructor's, finds no thread to join.
  stop_.request();
  if (thread_.joinable()) thread_.join();
}

}  // namespace app
