#pragma once
// What a login change does to the menus: the application menu of "main" and the tray's menu are
// built for the new state and the tray is shown only while logged in. Each change is built on a
// thread of its own and applied in one step of the main loop; of changes that overlap, only the
// latest is applied, so the menus and the tray always follow the last change, whatever order the
// builds finish in.
#include "platform/app.hpp"

namespace menu {

// Starts the rebuild for the login state and returns at once. Any thread.
void spawn_login_menus(platform::App& app, bool logged_in);

// Whether a rebuild that spawn_login_menus started has yet to end (it still uses its `app`).
bool login_menus_under_way();

// Makes the tray icon invisible; a rebuild already under way does not show it again, only the
// next login change does. Any thread.
void hide_tray_icon(platform::App& app);

}  // namespace menu
