/*
 * Turns a fixed table of entries into the tray's menu, in table order. tray_menu_model takes its
 * texts through a lookup and returns either the finished menu or the first text it could not find,
 * so it needs no app. build_tray_menu feeds it the loaded language table and ends the process on a
 * missing text.
 */
#include "menu/tray_menu.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_text.hpp"
#include "utils/invariant.hpp"
#include "utils/locale.hpp"

namespace menu {

namespace {

using platform::Menu;
using platform::MenuItem;

// A plain item, a separator where the id is empty, or the place of the login state's item.
struct Entry {
  std::string_view id;
  std::string_view ns;
  std::string_view key;
  bool login_state = false;
};
constexpr Entry kSeparator{};
constexpr Entry kLoginState{"", "", "", true};

constexpr Entry kTray[] = {
    {"text", "desktop", "DESKTOP_TEXT_TRANSLATION"},
    {"image", "desktop", "DESKTOP_IMAGE_TRANSLATION"},
    {"docs", "desktop", "DESKTOP_DOCUMENT_TRANSLATION"},
    {"website", "desktop", "DESKTOP_WEBSITE_TRANS"},
    kSeparator,
    {"screen_capture", "desktop", "DESKTOP_CAPTURE_TRANSLATE"},
    kSeparator,
    kLoginState,
    {"setting", "desktop", "DESKTOP_SETTINGS"},
    kSeparator,
    {"quit", "desktop", "DESKTOP_EXIT"},
};
constexpr Entry kLogin{"login", "desktop", "DESKTOP_LOG_IN"};
constexpr Entry kLogout{"logout", "common", "LOGOUT"};

}  // namespace

std::variant<Menu, MissingText> tray_menu_model(bool logged_in, const TextLookup& text) {
  Menu menu;
  for (Entry entry : kTray) {
    // This test must come before the one for an empty id: kLoginState has an empty id too and
    // would turn into a separator. `entry` is a copy, so the swap leaves kTray as it is.
    if (entry.login_state) entry = logged_in ? kLogout : kLogin;
    if (entry.id.empty()) {
      menu.items.push_back(MenuItem::separator());
      continue;
    }
    auto found = text(entry.ns, entry.key);
    if (!found) return MissingText{std::string(entry.ns), std::string(entry.key)};
    menu.items.push_back(MenuItem::item(std::string(entry.id), std::move(*found)));
  }
  return menu;
}

Menu build_tray_menu(platform::App& app, bool logged_in) {
  const nlohmann::json table = utils::load_i18n_table(app);
  auto model = tray_menu_model(logged_in, [&table](std::string_view ns, std::string_view key) {
    return menu_text(table, ns, key);
  });
  if (auto* missing = std::get_if<MissingText>(&model))
    utils::broken_invariant("broken installation: no menu text " + missing->ns + "." +
                            missing->key);
  // Reached only with a Menu in the variant, since broken_invariant ends the process; std::get
  // would throw on the other type.
  return std::get<Menu>(std::move(model));
}

}  // namespace menu
