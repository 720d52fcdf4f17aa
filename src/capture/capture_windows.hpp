#pragma once
// The capture overlay: one borderless, always-on-top window per monitor on the page "/capture",
// labelled "capture-" and the monitor's index in the monitor list, which shows the picture of its
// monitor taken as the capture began under its transparent page. The program keeps no list of
// them; they are found by label. The menu handler and the commands both call these.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "window_labels.hpp"

namespace app {

// Whether the window `label` is a capture window: its label begins with "capture-".
bool is_capture_label(std::string_view label);
std::string capture_label(std::size_t index);

// What a capture window is built from, but for its geometry (capture_window_geometry).
platform::WindowOptions capture_window_options(std::size_t index);

// Opens the overlay: unless it is on the screen already, hides "main" (which also leaves the
// taskbar) and takes a picture of every screen once main is off it and the windows under it have
// redrawn what it covered (waited for on the main loop, a short while at most); then starts
// building the windows when there are none (one build at a time) and shows the ones that exist,
// each over its monitor's picture and holding the keyboard. Returns before the windows are built.
void screen_capture(platform::App& app);

// Starts the build: one window per monitor of the monitor list, each placed over its monitor and
// shown, one per step of the main loop after the caller's. Stops early when the overlay is closed
// meanwhile; nothing when the list is empty or a build is under way.
void create_capture_windows(platform::App& app);

// The user gives up: the overlay goes with the pictures; "main" stays hidden and out of the
// taskbar, as the capture left it, where a tray shows the program. Without one, a main that the
// capture took off the screen comes back minimised, or shown where nothing can minimise it.
void capture_close(platform::App& app);

// Main is back with the capture's picture: a later close leaves it as it is.
void main_back_after_capture();

// Takes every capture window off the screen (with `wait`, returning once the display has done
// so) and cancels a build under way; then destroys them. Nothing else changes.
void withdraw_capture_windows(platform::App& app, bool wait);
void destroy_capture_windows(platform::App& app);

}  // namespace app
