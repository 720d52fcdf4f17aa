/*
 * Decides what happens when a window asks to close, loses focus or reports a new desktop theme.
 * on_window_event drops every other kind of event, gathers the process state into a context and
 * hands over to handle_window_event. A close goes through close_request, which carries out the
 * action that close_action picks for the label and answers whether the window must stay open. The
 * main window has a path of its own, close_main, because its action also depends on the login
 * state and the page it shows.
 */
#include "main/windows/window_events.hpp"

#include <array>

#include "build_settings.hpp"
#include "main/quit/quit_requests.hpp"
#include "main/windows/dialog_windows.hpp"
#include "main/windows/main_window.hpp"
#include "platform/url.hpp"
#include "utils/click_log.hpp"
#include "utils/invariant.hpp"
#include "utils/locale.hpp"
#include "webview_window/theme.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

// Labels passed over when close_main closes the auxiliary windows.
const std::array<std::string, 2> kWebsiteWindows{labels::kOriginal, labels::kTranslate};

// The window is only hidden, so a caller must answer true to hold the close back; otherwise the
// platform would go on to close it.
void leave_main(platform::App& app, const std::string& label) {
  hide_window(app, label);
  show_window(app, labels::kMain, true);
}

// The main window's close: ends the program at once when there is nothing to keep (logged out,
// or on the account pages), else becomes an exit request that the run-event handler decides.
bool close_main(platform::App& app, const WindowEventContext& context) {
  // Recorded before the action is chosen, so both outcomes, ending at once and the exit request,
  // find the source set.
  context.quit.set_quit_source(QuitSource::Window);
  auto main = app.get_window(labels::kMain);
  if (!main) utils::broken_invariant("the main window is gone during its own close request");
  const std::string url = main->url();
  const bool logged_in = context.logged_in();
  // Logged out gives LoggedOut and so Terminate; logged in on the account host gives OnAccountHost
  // and also Terminate; logged in on any other page gives ExitRequest and falls through.
  if (close_action(labels::kMain, main_close_state(logged_in, url, context.account_host)) ==
      CloseAction::Terminate) {
    terminate(app, context.quit);
    return false;
  }
  if (main->is_fullscreen()) main->set_fullscreen(false);
  close_aux_windows_except(app, kWebsiteWindows);
  request_quit(app, QuitSource::Window, context.quit);
  return true;
}

// One window label serves both language pickers, so the title tells them apart, compared with the
// source picker's text in the current table. If the window is gone the title is empty, which
// counts as the target picker unless the source text is empty too.
void log_language_picker_close(platform::App& app, const std::string& label) {
  const nlohmann::json table = utils::load_i18n_table(app);
  const std::string source_title = utils::i18n_text(table, "desktop", "DESKTOP_SELECT_SORLANG");
  auto picker = app.get_window(label);
  const std::string title = picker ? picker->title() : std::string();
  utils::emit_log_click(app, "web", language_picker_area(title, source_title));
}

// Whether the close is held back.
bool close_request(platform::App& app, const std::string& label,
                   const WindowEventContext& context) {
  if (label == labels::kMain) return close_main(app, context);
  // The state passed here has no effect: close_action reads it only for "main", which has already
  // returned above.
  switch (close_action(label, MainState::LoggedIn)) {
    case CloseAction::Terminate:
      terminate(app, context.quit);
      return false;
    case CloseAction::Close:
      return false;
    case CloseAction::LogHideShowMain:
      log_language_picker_close(app, label);
      leave_main(app, label);
      return true;
    case CloseAction::HideShowMain:
      leave_main(app, label);
      return true;
    case CloseAction::ExitRequest:  // only "main"
    case CloseAction::Hide:
      hide_window(app, label);
      return true;
  }
  // Reached only by a value outside the enumerators; the close is then held back.
  return true;
}

}  // namespace

// A label without a line here falls through to Hide, so a newly added window survives its close
// button, page and all, until it gets an entry.
CloseAction close_action(std::string_view label, MainState main) {
  if (label == labels::kMain)
    return main == MainState::LoggedIn ? CloseAction::ExitRequest : CloseAction::Terminate;
  if (label == labels::kPopup) return CloseAction::Close;
  if (label == labels::kWelcome) return CloseAction::Terminate;
  if (label == labels::kAccount) return CloseAction::HideShowMain;
  if (label == labels::kWebsiteLanguage) return CloseAction::LogHideShowMain;
  return CloseAction::Hide;
}

bool shows_account_host(std::string_view url, std::string_view account_host) {
  auto parsed = platform::Url::parse(url);
  // Without the test for an empty name, a URL with no host name would match an empty account_host.
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return false;
  return parsed->hostname() == account_host;
}

MainState main_close_state(bool logged_in, std::string_view main_url,
                           std::string_view account_host) {
  // Login is tested first, so a logged-out user on an account page counts as LoggedOut; the page
  // matters only after login.
  if (!logged_in) return MainState::LoggedOut;
  if (shows_account_host(main_url, account_host)) return MainState::OnAccountHost;
  return MainState::LoggedIn;
}

// Parsed once, on the first call; the static keeps the reference valid for later callers and its
// initialisation is thread-safe.
const std::string& account_host_name() {
  static const std::string name = [] {
    auto parsed = platform::Url::parse(build_settings::kAccountHost);
    if (!parsed || parsed->hostname().empty())
      utils::broken_invariant(std::string("the account host does not parse: ") +
                              build_settings::kAccountHost);
    return parsed->hostname();
  }();
  return name;
}

std::string_view language_picker_area(std::string_view title, std::string_view source_title) {
  return title == source_title ? "lag.sordropdown" : "lag.tgtdropdown";
}

void handle_window_event(platform::App& app, const std::string& label,
                         const platform::WindowEvent& event, const WindowEventContext& context) {
  switch (event.kind) {
    case platform::WindowEventKind::CloseRequested:
      // close_request stands first in the condition because it does the hiding, logging or
      // quitting; that work must happen even when the event carries no prevent_close flag to set.
      if (close_request(app, label, context) && event.prevent_close) *event.prevent_close = true;
      break;
    case platform::WindowEventKind::ThemeChanged:
      update_theme(app, event.dark ? "dark" : "light");
      break;
    case platform::WindowEventKind::Blurred:
      // A menu goes once the user turns to any other window or to the desktop.
      if (label == labels::kAccount) hide_account_menu(app);
      break;
    default:
      break;
  }
}

void on_window_event(platform::App& app, const std::string& label,
                     const platform::WindowEvent& event) {
  // These are the same three kinds that handle_window_event switches on; a new case there needs
  // its kind added here too, or it is never reached.
  if (event.kind != platform::WindowEventKind::CloseRequested &&
      event.kind != platform::WindowEventKind::ThemeChanged &&
      event.kind != platform::WindowEventKind::Blurred)
    return;
  // is_logged_in is passed as a function, not called, so the login state is asked only when the
  // main window closes.
  const WindowEventContext context{quit_state(), is_logged_in, account_host_name()};
  handle_window_event(app, label, event, context);
}

}  // namespace app
