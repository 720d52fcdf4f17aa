#pragma once
// X11 specifics of a window, behind GTK.
#include <gtk/gtk.h>

namespace platform::x11 {

// The title bar's colour variant (_GTK_THEME_VARIANT); GTK resets it when a window is realized.
void set_theme_variant(GtkWidget* window, bool dark);

// Raises and focuses the window with the X server's present time: a window manager that
// prevents focus stealing refuses a request without a time, or with one older than the last
// user action, and would leave the window behind the one the user just closed.
void present_now(GtkWindow* window);

// An XEmbed system tray runs on the default screen: some client owns _NET_SYSTEM_TRAY_S<n>.
bool system_tray_present();

// A window manager runs on the default screen and says that it minimises windows.
bool window_manager_minimizes();

}  // namespace platform::x11
