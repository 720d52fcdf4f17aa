#pragma once
// The ways into the quit policy: the exit request of the quit item and of the main window's close
// path, and the two answers of the exit window. Each exit request is handled by the run-event
// handler after the handler or command that made it has returned, so what it queued before (a
// click log to the main window) is delivered first.
#include "platform/app.hpp"
#include "quit_state.hpp"

namespace app {

// The exit request with code 0, queued on the main loop. From the quit item (Menu) the capture
// windows are destroyed first; from closing the main window (Window) the request is marked as
// such, so "background" hides to the tray instead of asking. Any thread.
void request_quit(platform::App& app, QuitSource source, QuitState& state = quit_state());

// Ends the program: exit requests are no longer held back from now on, and one is made.
void terminate(platform::App& app, QuitState& state = quit_state());

// Stays running in the tray: hides "exit", "main", "original" and "translate"; the main window
// leaves the taskbar.
void background(platform::App& app);

}  // namespace app
