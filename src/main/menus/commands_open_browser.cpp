/*
 * Opens an address for a page. One starting with '/' gets the web origin in front, and an empty
 * one opens nothing but still answers null.
 */
#include "main/commands/commands.hpp"
#include "main/endpoints.hpp"
#include "main/menus/open_browser.hpp"

namespace app {

CommandResult cmd_browser_open(platform::App&, const CommandArgs& args) {
  std::string url = std::get<BrowserOpenArgs>(args).url;
  if (url.empty()) return CommandResult::value("null");
  if (url.front() == '/') url = web_server_url() + url;
  open_browser(url);
  return CommandResult::value("null");
}

}  // namespace app
