#pragma once
// Waiting for the X server and the window manager to carry out what the program asked of a
// window, for the few places that must not go on before.
#include <gtk/gtk.h>

#include <cstddef>

namespace platform::x11 {

// After the window has been hidden: returns once the server has unmapped it and a window
// manager, if one manages it, has let go of it (at most a quarter of a second).
void wait_until_off_screen(GtkWidget* window);

// Full screen on monitor `index` of the window's screen, from its next showing on.
void fullscreen_on_monitor(GtkWindow* window, std::size_t index);

}  // namespace platform::x11
