#pragma once
// The ways into the quit policy: the exit request of the quit item and of the main window's close
// path, and the two answers of the exit window. Each exit request is handled by the run-event
// handler after the handler or command that made it has returned, so what it queued before (a
// click log to the main window) is delivered first.
#include "main/quit/quit_state.hpp"
#include "platform/app.hpp"

namespace app {

// The exit request with code 0, queued on the main loop. From the quit item (Menu) the capture
// windows are destroyed first; from closing the main window (Window) the request is marked as
// such, so "background" hides to the tray instead of asking. Any thread.
void request_quit(platform::App& app, QuitSource source, QuitState& state = quit_state());

// Ends the program: exit requests are no longer held back from now on, and one is made.
void terminate(platform::App& app, QuitState& state = quit_state());

// Stays running in the tray: hides "exit", then takes the rest out of sight (leave_for_tray).
void background(platform::App& app);

// Hides "main", "original" and "translate" to the tray; the main window leaves the taskbar. With
// no tray on the desktop to show the icon, nothing would lead back to a hidden program: main is
// minimised instead (where a window manager can), and its website windows, which it owns, go out
// of sight with it.
void leave_for_tray(platform::App& app);

}  // namespace app
