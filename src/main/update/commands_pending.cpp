#include <nlohmann/json.hpp>

#include "main/commands/commands.hpp"
#include "main/startup/endpoints.hpp"

namespace app {

CommandResult cmd_get_update_server(platform::App&, const CommandArgs&) {
  return CommandResult::value(nlohmann::json(get_update_server()).dump());
}

// Neither permission exists on this platform: nothing to open.
CommandResult cmd_security_accessibility_open(platform::App&, const CommandArgs&) {
  return CommandResult::value("null");
}

CommandResult cmd_security_screen_recording_open(platform::App&, const CommandArgs&) {
  return CommandResult::value("null");
}

}  // namespace app
