#pragma once
// X11 specifics of a window, behind GTK.
#include <gtk/gtk.h>

namespace platform::x11 {

// The title bar's colour variant (_GTK_THEME_VARIANT); GTK resets it when a window is realized.
void set_theme_variant(GtkWidget* window, bool dark);

}  // namespace platform::x11
