#include "main/quit/quit_policy.hpp"

#include <array>

#include "events/event_forms.hpp"
#include "main/quit/quit_requests.hpp"
#include "utils/store.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

// The website-translation windows stay as they are: "background" takes them to the tray with
// the main window.
const std::array<std::string, 2> kWebsiteWindows{labels::kOriginal, labels::kTranslate};

// The exit window asks afresh each time it comes up: its page is told before it shows, so the
// box is unticked before the user can reach it. The engine's own report of the window's hiding
// can come late or not at all when the window is hidden and shown again close together.
void ask_with_exit(platform::App& app) {
  app.run_on_main_sync([&app] {
    if (auto exit = app.get_window(labels::kExit); exit && !exit->is_visible())
      app.emit_to(labels::kExit, events::kQuitAsk, "null");
  });
  show_window_centered(app, labels::kExit);
}

void follow_up(platform::App& app, ExitFollowUp then) {
  switch (then) {
    case ExitFollowUp::None:
      break;
    case ExitFollowUp::HideToTray:
      leave_for_tray(app);
      break;
    case ExitFollowUp::HideWelcomeAsk:
      hide_window(app, labels::kWelcome);
      ask_with_exit(app);
      break;
    case ExitFollowUp::AskWithExit:
      ask_with_exit(app);
      break;
  }
}

}  // namespace

ExitDecision decide_exit(bool intercept_exit, bool main_exists, std::string_view quit_type,
                         QuitSource source) {
  // After `terminate`, and before there is a main window to go back to, nothing is held.
  if (!intercept_exit || !main_exists) return {};
  if (quit_type == "terminate") return {false, ExitFollowUp::None, true};
  if (quit_type == "background") {
    if (source == QuitSource::Window) return {true, ExitFollowUp::HideToTray, true};
    return {true, ExitFollowUp::AskWithExit, true};
  }
  return {true, ExitFollowUp::HideWelcomeAsk, true};
}

void handle_exit_request(platform::App& app, platform::RunEvent& event, QuitState& state,
                         const std::function<std::string()>& read_quit_type) {
  close_aux_windows_except(app, kWebsiteWindows);
  if (!event.prevent_exit) return;
  const bool intercept = state.intercept_exit();
  if (!intercept) return;
  const bool main_exists = get_window(app, labels::kMain) != nullptr;
  if (!main_exists) return;
  const ExitDecision decision =
      decide_exit(intercept, main_exists, read_quit_type(), state.quit_source());
  if (decision.hold) *event.prevent_exit = true;
  follow_up(app, decision.then);
  if (decision.by_quit_type) state.set_quit_source(QuitSource::Menu);
}

void on_run_event(platform::App& app, platform::RunEvent& event) {
  if (event.kind != platform::RunEventKind::ExitRequested) return;
  handle_exit_request(app, event, quit_state(),
                      [&app] { return utils::store_get_string(app, utils::kStoreKeyQuitType); });
}

}  // namespace app
