#pragma once
// The keyboard held for one window while it is on the screen, for windows whose keys must reach
// them whatever a window manager does with the focus.
#include <gtk/gtk.h>

namespace platform::gtk {

// Holds the keyboard for `window` from the moment it is on the screen (at once when it is) until
// it is hidden, when the display lets go of it. Keys for the program's other windows still reach
// them.
void hold_keyboard_while_shown(GtkWidget* window);

}  // namespace platform::gtk
