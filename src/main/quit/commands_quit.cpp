// The exit window's two answers.
#include "main/commands/commands.hpp"
#include "main/quit/quit_requests.hpp"

namespace app {

// Turns interception off before asking for the exit, so the quit policy lets it through.
CommandResult cmd_terminate(platform::App& app, const CommandArgs&) {
  terminate(app);
  return CommandResult::value("null");
}

// Requests no exit: the event loop keeps running.
CommandResult cmd_background(platform::App& app, const CommandArgs&) {
  background(app);
  return CommandResult::value("null");
}

}  // namespace app
