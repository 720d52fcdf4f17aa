#pragma once
// The quit policy: every request to end the event loop reaches the run-event handler, which
// closes the auxiliary windows and then lets the program end, or holds the exit back and moves
// the program to the tray or asks with the exit window, as the user's stored "quitType" says.
#include <functional>
#include <string>
#include <string_view>

#include "main/quit/quit_state.hpp"
#include "platform/app.hpp"

namespace app {

// What follows a decision, besides holding the exit back or not.
enum class ExitFollowUp {
  None,
  HideToTray,      // hide "main", "original", "translate"
  AskWithExit,     // show "exit" centred
  HideWelcomeAsk,  // hide "welcome", then show "exit" centred
};

struct ExitDecision {
  bool hold = false;
  ExitFollowUp then = ExitFollowUp::None;
  // Whether the request was decided by "quitType", which consumes its source.
  bool by_quit_type = false;
};

// The decision for one exit request. `quit_type` is the stored text ("" when there is none);
// "terminate" and "background" are the only values that do not ask.
ExitDecision decide_exit(bool intercept_exit, bool main_exists, std::string_view quit_type,
                         QuitSource source);

// One exit request against `state`, with "quitType" read through `read_quit_type`. A request
// without the means to hold it back (the session ending the program) only closes the
// auxiliary windows.
void handle_exit_request(platform::App& app, platform::RunEvent& event, QuitState& state,
                         const std::function<std::string()>& read_quit_type);

// The run-event handler: exit requests as above, with the process's state and store; every
// other run event is ignored.
void on_run_event(platform::App& app, platform::RunEvent& event);

}  // namespace app
