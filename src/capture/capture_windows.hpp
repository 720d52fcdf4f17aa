#pragma once
// The capture overlay: one borderless, always-on-top window per monitor on the page "/capture",
// labelled "capture-" and the monitor's index in the monitor list, which shows the picture of its
// monitor taken as the capture began under its transparent page. The windows are built ahead,
// hidden, and kept between captures, so that the overlay is on the screen and taking the drag as
// soon as the picture is taken; they are built again when the monitors change. The program keeps
// no list of them; they are found by label. The menu handler and the commands both call these.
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

// Builds the overlay's windows ahead, hidden, and from now on follows the monitors: a change closes
// an overlay that is open as Escape would (a window left over a monitor that has gone or moved
// would lie over another's) and ends the windows; the next capture builds them anew for the
// monitors as they are. Main thread.
void prepare_screen_capture(platform::App& app);

// Opens the overlay: unless it is on the screen already, hides "main" (which also leaves the
// taskbar) and the account menu and takes a picture of every screen once they are off it and the
// windows under them have redrawn what they covered (waited for on the main loop, a short while
// at most); then shows the windows, each over its monitor's picture and holding the keyboard, a
// window whose page is not up yet once it is, and starts building those that are missing.
void screen_capture(platform::App& app);

// Starts the build of the windows that are missing: one per monitor of the monitor list, each
// placed over its monitor, hidden, one per step of the main loop after the caller's; each is
// shown once its page is up while the overlay is open. Nothing when the list is empty or a build
// is under way.
void create_capture_windows(platform::App& app);

// The page of the capture window `label` has sent a command of the program: it is up, its
// listeners in place, since the page shell sends its first (the theme's hand-off) only after the
// page's own start. From now on the window may be shown; it is at once while the overlay is open.
void capture_page_called(platform::App& app, const std::string& label);

// The user gives up: the overlay goes with the pictures; "main" stays hidden and out of the
// taskbar, as the capture left it, where a tray shows the program. Without one, a main that the
// capture took off the screen comes back minimised, or shown where nothing can minimise it.
void capture_close(platform::App& app);

// Main is back with the capture's picture: a later close leaves it as it is.
void main_back_after_capture();

// Takes every capture window off the screen (with `wait`, returning once the display has done
// so); a window whose page loads later stays hidden. Nothing else changes.
void withdraw_capture_windows(platform::App& app, bool wait);
// The withdrawn windows let go of their pictures, kept for the next capture.
void put_away_capture_windows(platform::App& app);
void destroy_capture_windows(platform::App& app);

}  // namespace app
