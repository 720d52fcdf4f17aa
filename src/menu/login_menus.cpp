#include "menu/login_menus.hpp"

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "menu/app_menu.hpp"
#include "menu/tray_menu.hpp"
#include "platform/threads.hpp"

namespace menu {

namespace {

// The number of the latest login change; only its rebuild is applied.
std::atomic<std::uint64_t> latest_change{0};
// The latest change that was under way when the tray was last hidden; its rebuild, and any
// earlier one, leave the tray hidden.
std::atomic<std::uint64_t> hidden_during{0};
// Rebuilds started and not yet ended.
std::atomic<int> rebuilds_running{0};

void rebuild(platform::App& app, bool logged_in, std::uint64_t change) {
  const platform::Menu bar = build_app_menu(app, logged_in);
  const platform::Menu tray = build_tray_menu(app, logged_in);
  app.run_on_main_sync([&] {
    if (change != latest_change.load()) return;  // a later change won
    attach_app_menu(app, bar);
    app.set_tray_menu(tray);
    app.set_tray_visible(logged_in && change > hidden_during.load());
  });
}

}  // namespace

void spawn_login_menus(platform::App& app, bool logged_in) {
  const std::uint64_t change = ++latest_change;
  ++rebuilds_running;
  try {
    platform::start_thread([&app, logged_in, change] {
      rebuild(app, logged_in, change);
      --rebuilds_running;
    }).detach();
  } catch (const std::system_error&) {
    rebuild(app, logged_in, change);  // no thread to spare: build here instead
    --rebuilds_running;
  }
}

bool login_menus_under_way() {
  return rebuilds_running.load() != 0;
}

void hide_tray_icon(platform::App& app) {
  hidden_during.store(latest_change.load());
  app.run_on_main_sync([&app] { app.set_tray_visible(false); });
}

}  // namespace menu
