#pragma once
// The one handler of the menus' clicks: the application menu of the main window and the tray's
// menu share their item ids, and each id does the same from either. Also the tray's activation.
#include <functional>
#include <string>

#include "platform/app.hpp"

namespace app {

// Opens a web address in the default browser.
using BrowserOpener = std::function<void(const std::string& url)>;

// Carries out the item `id`; an id no menu has does nothing. Main thread.
void on_menu_event(platform::App& app, const std::string& id, const BrowserOpener& open_browser);
void on_menu_event(platform::App& app, const std::string& id);

// The tray icon was activated: "main" comes forward with the focus, and the two
// website-translation windows, when open, beside it.
void on_tray_icon_event(platform::App& app);

// Listener of "onNavigationChanged": the history items follow the main window's page.
void on_navigation_changed(platform::App& app, const std::string& payload_json);

}  // namespace app
