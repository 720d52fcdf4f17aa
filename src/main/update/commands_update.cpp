#include <nlohmann/json.hpp>

#include "events/event_forms.hpp"
#include "main/commands/commands.hpp"
#include "main/endpoints.hpp"
#include "main/update/install_location.hpp"
#include "menu/app_menu.hpp"
#include "menu/login_menus.hpp"
#include "platform/updater.hpp"
#include "window_labels.hpp"

namespace app {

CommandResult cmd_get_update_server(platform::App&, const CommandArgs&) {
  return CommandResult::value(nlohmann::json(get_update_server()).dump());
}

// An update replaces a version folder under the install prefix, which needs a prefix that the
// user may change; a program not run from an install cannot be updated in place.
CommandResult cmd_check_valid_installed(platform::App&, const CommandArgs&) {
  const auto prefix = install_location().prefix;
  const bool valid = prefix && platform::updater::check_valid_installed(*prefix);
  return CommandResult::value(valid ? "true" : "false");
}

// The shell stops offering its menu and tray while an update installs, and both update pages
// learn that one is under way, whichever of them started it.
CommandResult cmd_listen_update_event(platform::App& app, const CommandArgs&) {
  menu::remove_app_menu(app);
  menu::hide_tray_icon(app);
  app.emit_to(labels::kInfo, events::kUpdating, "null");
  app.emit_to(labels::kWelcome, events::kUpdating, "null");
  return CommandResult::value("null");
}

}  // namespace app
