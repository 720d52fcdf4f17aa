#pragma once
// The desktop session's requests to end the program: SIGTERM (logout, shutdown), SIGINT (an
// interrupt from the terminal) and SIGHUP (the terminal or the session went away).
#include "platform/app.hpp"
#include "platform/runtime.hpp"

namespace platform {

// From now on each of the three signals reaches `on_run_event` on the main loop as an exit
// request without the means to hold it back (`prevent_exit` is null), and the loop then ends
// with code 0, so the program leaves as after any other exit: the auxiliary windows closed by the
// handler, the pending store save written. Main thread; call once.
void end_on_session_signals(App& app, RunEventHandler on_run_event);

}  // namespace platform
