#include <nlohmann/json.hpp>

#include "main/commands/commands.hpp"
#include "main/menus/open_browser.hpp"
#include "main/quit/quit_requests.hpp"
#include "main/startup/endpoints.hpp"
#include "webview_window/webview_window.hpp"

namespace app {

CommandResult cmd_update_history_open(platform::App& app, const CommandArgs&) {
  show_window_centered(app, "history");
  return CommandResult::value("null");
}

CommandResult cmd_info_close(platform::App& app, const CommandArgs&) {
  // The close request reaches the window-event handler, which hides the window.
  close_window(app, "info");
  return CommandResult::value("null");
}

CommandResult cmd_terminate(platform::App& app, const CommandArgs&) {
  terminate(app);
  return CommandResult::value("null");
}

CommandResult cmd_background(platform::App& app, const CommandArgs&) {
  background(app);
  return CommandResult::value("null");
}

CommandResult cmd_browser_open(platform::App&, const CommandArgs& args) {
  std::string url = std::get<BrowserOpenArgs>(args).url;
  if (url.empty()) return CommandResult::value("null");
  if (url.front() == '/') url = web_server_url() + url;
  open_browser(url);
  return CommandResult::value("null");
}

}  // namespace app
