#pragma once
// Windows by label. No code keeps a window between calls: each operation looks its window up by
// label, does nothing when it is absent, and reports nothing to its caller.
//
// Every operation may be called from any thread: its steps run on the main thread, and the caller
// waits for them (inline when it is the main thread). A close or a destroy is different: it is
// queued, so it happens after the current command or handler has returned.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace app {

// The window with this label, or none. Its methods belong to the main thread.
std::shared_ptr<platform::Window> get_window(platform::App& app, std::string_view label);

// Shows the window; with focus also unminimises and focuses it. "main" gets its taskbar button
// back either way.
void show_window(platform::App& app, std::string_view label, bool focus);

// Hides the window; "main" also leaves the taskbar.
void hide_window(platform::App& app, std::string_view label);

// Minimises the window, on the taskbar ("main" gets its taskbar button back first).
void minimize_window(platform::App& app, std::string_view label);

// A visible window only gets the focus. Otherwise the window is placed over the middle of "main"
// (or centred on its monitor when there is no main window), shown, focused, and its menu bar is
// hidden. While the mini window is up, the window comes above it.
void show_window_centered(platform::App& app, std::string_view label);

// Hands `text` (the percent-encoded clipboard text) to the page of "mini" as "onTranslationReady",
// then centres the window, keeps it above the others, focuses and shows it. Without a mini window
// (before the first login) nothing is sent or shown.
void show_mini(platform::App& app, const std::string& text);

// Raises the window's close request, which the window-event handler decides.
void close_window(platform::App& app, std::string_view label);

// Destroys "popup" without a close request.
void close_popup_window(platform::App& app);

// Leaves "main", "welcome" and the labels in `keep`; destroys "popup", "original" and
// "translate"; hides every other window.
void close_aux_windows_except(platform::App& app, std::span<const std::string> keep);
void close_aux_windows(platform::App& app);

// What close_aux_windows_except does with the window `label`.
enum class AuxAction { Keep, Destroy, Hide };
AuxAction aux_window_action(std::string_view label, std::span<const std::string> keep);

// Where a window of outer size `window` (physical pixels) goes, in logical pixels, so that it sits
// over the middle of a main window at `main_position` with outer size `main_size` (physical
// pixels) and scale factor `scale`. Every conversion divides by the main window's scale. None
// when the scale is not a positive, finite, normal number.
std::optional<platform::Position> centre_over(platform::Position main_position,
                                              platform::Size main_size, double scale,
                                              platform::Size window);

}  // namespace app
