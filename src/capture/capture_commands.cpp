// The three capture commands of the bridge; each answers null.
#include "capture/capture.hpp"
#include "capture/capture_windows.hpp"
#include "main/commands/commands.hpp"

namespace app {

CommandResult cmd_screen_capture(platform::App& app, const CommandArgs&) {
  // May return before the overlay is up, as its windows are built in later steps of the main loop.
  screen_capture(app);
  return CommandResult::value("null");
}

CommandResult cmd_capture_close(platform::App& app, const CommandArgs&) {
  capture_close(app);
  return CommandResult::value("null");
}

CommandResult cmd_capture(platform::App& app, const CommandArgs& args) {
  // The arguments must already be decoded as CaptureArgs; std::get throws on another alternative.
  const auto& a = std::get<CaptureArgs>(args);
  capture(app, a.area, a.monitor);
  return CommandResult::value("null");
}

}  // namespace app
