/*
 * Connects the page's commands to the theme, main-window and login functions: each takes its own
 * argument type out of CommandArgs, calls one function and answers with JSON text.
 */
#include <nlohmann/json.hpp>

#include "main/commands/commands.hpp"
#include "main/windows/main_window.hpp"
#include "webview_window/theme.hpp"

namespace app {

CommandResult cmd_update_theme(platform::App& app, const CommandArgs& args) {
  update_theme(app, std::get<UpdateThemeArgs>(args).theme);
  return CommandResult::value("null");
}

// The null answer does not mean the window exists: main_create may have only started its building
// thread.
CommandResult cmd_main_create(platform::App& app, const CommandArgs& args) {
  main_create(app, std::get<MainCreateArgs>(args).ua);
  return CommandResult::value("null");
}

CommandResult cmd_show_main(platform::App& app, const CommandArgs&) {
  show_main(app);
  return CommandResult::value("null");
}

CommandResult cmd_is_logged_in(platform::App&, const CommandArgs&) {
  return CommandResult::value(nlohmann::json(is_logged_in()).dump());
}

}  // namespace app
