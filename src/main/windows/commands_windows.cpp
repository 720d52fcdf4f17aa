// The commands of the small local windows that need nothing but to be shown or closed.
#include "main/commands/commands.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

CommandResult cmd_update_history_open(platform::App& app, const CommandArgs&) {
  show_window_centered(app, labels::kHistory);
  return CommandResult::value("null");
}

CommandResult cmd_info_close(platform::App& app, const CommandArgs&) {
  // The close request reaches the window-event handler, which hides the window.
  close_window(app, labels::kInfo);
  return CommandResult::value("null");
}

// The two permission guides: neither permission exists on this platform, so there is nothing to
// open.
CommandResult cmd_security_accessibility_open(platform::App&, const CommandArgs&) {
  return CommandResult::value("null");
}

CommandResult cmd_security_screen_recording_open(platform::App&, const CommandArgs&) {
  return CommandResult::value("null");
}

}  // namespace app
