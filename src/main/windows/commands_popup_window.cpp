// The licence window and the generic popup, both toggles of the window "popup".
#include "main/commands/commands.hpp"
#include "main/windows/popup_window.hpp"

namespace app {

CommandResult cmd_license_open(platform::App& app, const CommandArgs& args) {
  license_open(app, std::get<LicenseOpenArgs>(args).os);
  return CommandResult::value("null");
}

CommandResult cmd_window_open(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<WindowOpenArgs>(args);
  window_open(app, a.url, a.title, a.width, a.height, a.script);
  return CommandResult::value("null");
}

}  // namespace app
