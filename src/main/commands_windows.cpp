/*
 * Runs the commands that show or close windows, end the program or send it to the background, and
 * open web addresses. Each resolves with null whatever happened, so a page cannot tell from the
 * answer whether a browser opened; those failures go to error reporting.
 */
#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "endpoints.hpp"
#include "platform/core/url.hpp"
#include "quit_requests.hpp"
#include "sentry_util/sentry_util.hpp"
#include "webview_window/webview_window.hpp"

namespace app {

CommandResult cmd_update_history_open(platform::App& app, const tarova::CommandArgs&) {
  show_window_centered(app, "history");
  return CommandResult::value("null");
}

CommandResult cmd_info_close(platform::App& app, const tarova::CommandArgs&) {
  // The close request reaches the window-event handler, which hides the window.
  close_window(app, "info");
  return CommandResult::value("null");
}

CommandResult cmd_terminate(platform::App& app, const tarova::CommandArgs&) {
  terminate(app);
  return CommandResult::value("null");
}

CommandResult cmd_background(platform::App& app, const tarova::CommandArgs&) {
  background(app);
  return CommandResult::value("null");
}

CommandResult cmd_browser_open(platform::App&, const tarova::CommandArgs& args) {
  std::string url = std::get<tarova::BrowserOpenArgs>(args).url;
  // Must come before front(), which is undefined on an empty string.
  if (url.empty()) return CommandResult::value("null");
  // A path is completed with the service's origin, which has no trailing slash: "/help" becomes
  // the origin followed by "/help".
  if (url.front() == '/') url = web_server_url() + url;
  // Only web addresses go to the browser; anything else could start another program.
  auto parsed = platform::Url::parse(url);
  // Checked after the origin is added, since a bare path has no scheme of its own.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    sentry_util::report_error_message("open_browser error => not a web address: " + url);
    return CommandResult::value("null");
  }
  GError* error = nullptr;
  // Launches the parsed address, the one whose scheme was checked, not the page's raw text.
  if (!g_app_info_launch_default_for_uri(parsed->href().c_str(), nullptr, &error)) {
    sentry_util::report_error_message(std::string("open_browser error => ") +
                                      (error ? error->message : "unknown"));
    // GLib hands the error over to the caller, so it is freed here once its message has been
    // copied.
    if (error) g_error_free(error);
  }
  return CommandResult::value("null");
}

}  // namespace app
