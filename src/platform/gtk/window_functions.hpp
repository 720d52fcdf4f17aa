#pragma once
// What the window manager offers the user on a window: its frame's buttons and the actions of its
// window menu, keyboard and taskbar.
#include "gtk/backend.hpp"

namespace platform::gtk {

// Tells the window manager which of moving, resizing, minimising, maximising and closing the user
// may do to the window, and which frame buttons it shows. Needs the realized window; the toolkit
// writes its own hints when the window is realized or its close button changes, so this runs after.
void offer_window_functions(const WindowRec& rec);

}  // namespace platform::gtk
