/*
 * Sets a window's theme variant, raises it, and asks what the desktop offers, all through GDK's
 * X11 calls. Each function first checks that it really is on X11; elsewhere it does nothing,
 * presents the plain GTK way or answers false.
 */
#include "x11_window.hpp"

#include <gdk/gdkx.h>

#include <string>

namespace platform::x11 {

void set_theme_variant(GtkWidget* window, bool dark) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // A widget has no GdkWindow until it is realized, so an earlier call is dropped, not remembered.
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  gdk_x11_window_set_theme_variant(gdk_window, const_cast<char*>(dark ? "dark" : "light"));
}

void present_now(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return gtk_window_present(window);
  gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk_window));
}

bool system_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(xdisplay));
  // The atom is created if missing, so only the selection's owner tells whether a tray runs.
  return XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, name.c_str(), False)) != None;
}

bool window_manager_minimizes() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return false;
  return gdk_x11_screen_supports_net_wm_hint(screen,
                                             gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN"));
}

}  // namespace platform::x11
