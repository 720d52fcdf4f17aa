#pragma once
// The web engine's script runtime installs handlers of its own for SIGSEGV and SIGBUS in this
// process the first time it makes a script context, and passes on to the handler it replaced the
// signals that are not its own. Left to itself it does so at a moment of its choosing, seconds
// into the run (measured: once the pages had loaded), above the crash-reporting handlers.

namespace platform {

// Makes that moment now: creates and drops one script context. Call it once at start-up, after
// crash reporting has installed its handlers, so that the engine's handlers sit above them from
// the start and can be adapted to them at once.
void install_engine_signal_handlers();

}  // namespace platform
