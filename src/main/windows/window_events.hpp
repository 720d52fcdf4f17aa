#pragma once
// The window-event handler: close requests decide which windows really close, which are only
// hidden and when closing ends the program; a theme change of the desktop reaches every page.
// Every other window event is ignored.
#include <functional>
#include <string>
#include <string_view>

#include "main/quit/quit_state.hpp"
#include "platform/app.hpp"

namespace app {

// What closing the main window means, from its page and the login state.
enum class MainState { LoggedOut, LoggedIn, OnAccountHost };

enum class CloseAction {
  Terminate,        // the window closes and the program ends
  ExitRequest,      // held; full screen is left, the auxiliary windows close, an exit request
  Close,            // the window closes (and is destroyed)
  HideShowMain,     // held; hidden, and the main window comes forward
  LogHideShowMain,  // as HideShowMain, after the picker's click log
  Hide,             // held; hidden with its page kept
};

// The close table, by whole label (case matters); `main` only matters for "main".
CloseAction close_action(std::string_view label, MainState main);

// Whether the host of `url`, parsed, is `account_host` (the account host's name as the URL parser
// writes it, no scheme or port), exactly: a host that only contains it (a lookalike that ends the
// program at once on close) is not. A URL without a host, or one that does not parse, is not.
bool shows_account_host(std::string_view url, std::string_view account_host);

MainState main_close_state(bool logged_in, std::string_view main_url,
                           std::string_view account_host);

// The host name of the configured account host; a setting that does not parse is a broken
// installation.
const std::string& account_host_name();

// The picker's click-log area: the source picker when its title is `source_title` exactly.
std::string_view language_picker_area(std::string_view title, std::string_view source_title);

struct WindowEventContext {
  QuitState& quit;
  std::function<bool()> logged_in;
  std::string account_host;
};

void handle_window_event(platform::App& app, const std::string& label,
                         const platform::WindowEvent& event, const WindowEventContext& context);

// The handler start-up installs: the process's quit state, login flag and account host.
void on_window_event(platform::App& app, const std::string& label,
                     const platform::WindowEvent& event);

}  // namespace app
