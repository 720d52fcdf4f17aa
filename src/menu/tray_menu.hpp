#pragma once
// The tray's menu: the translation modes, capture, the account action of the login state, the
// settings and exit. Its ids are those of the application menu, so one handler serves both.
#include <variant>

#include "menu/app_menu.hpp"
#include "platform/app.hpp"
#include "platform/menu.hpp"

namespace menu {

// The tray menu for the login state with the texts of `text`: "logout" when logged in, "login"
// when not.
std::variant<platform::Menu, MissingText> tray_menu_model(bool logged_in, const TextLookup& text);

// The same in the user's language; a text missing from the installed table ends the process.
platform::Menu build_tray_menu(platform::App& app, bool logged_in);

}  // namespace menu
