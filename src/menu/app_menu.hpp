#pragma once
// The application menu: the main window's menu bar, in one form for a logged-out user and one for
// a logged-in user, always built whole. After a build only the enabled state of the two history
// items changes in place.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app.hpp"
#include "platform/menu.hpp"

namespace menu {

// Whether the history items are enabled while logged in (initially yes). Any thread.
bool history_nav_enabled();
void set_history_nav_enabled(bool enabled);

// Whether the history items are enabled on the page at `url` of the web origin `base` (no
// trailing slash): not on the start page (with or without a query) nor under the image and
// document paths, yes everywhere else. Texts are compared byte for byte, as the page reports them.
bool history_items_enabled(std::string_view url, std::string_view base);

// A text a plain item or submenu needs and the language table does not have.
struct MissingText {
  std::string ns;
  std::string key;
};

using TextLookup =
    std::function<std::optional<std::string>(std::string_view ns, std::string_view key)>;

// The menu bar for the login state with the texts of `text`. The history items are enabled when
// logged out, and when logged in exactly when `history_enabled` is set.
std::variant<platform::Menu, MissingText> app_menu_model(bool logged_in, bool history_enabled,
                                                         const TextLookup& text);

// The menu bar for the login state in the user's language, with the history flag as it is now.
// A text missing from the installed table ends the process (a broken installation).
platform::Menu build_app_menu(platform::App& app, bool logged_in);

// Builds the menu for the login state and attaches it to "main", replacing the one it had. Does
// nothing without a main window. Any thread but the main thread, where it would build inline.
void apply_app_menu(platform::App& app, bool logged_in);
// The attaching step alone. Main thread.
void attach_app_menu(platform::App& app, const platform::Menu& menu);

// Removes the application-wide menu. The framework sets none (the main window's menu is its own,
// which stays), so there is nothing to remove.
void remove_app_menu(platform::App& app);

// Sets the enabled state of the top-level item `id` of the main window's menu, after what was
// asked before; returns at once. Items inside submenus are never found. Nothing happens without
// a main window or a menu.
void spawn_menu_item_update(platform::App& app, const std::string& id, bool enabled);
void update_menu_item(platform::Window& main, std::string_view id, bool enabled);

// The menu as JSON ({"items":[...]}, each entry with its "type"), as the e2e tests read it.
nlohmann::ordered_json menu_to_json(const platform::Menu& menu);

// Test builds: one menu line (utils/trace_lines.hpp) on standard error with the window's menu as it
// is now. Nothing in other builds.
void trace_menu(platform::Window& window);

}  // namespace menu
