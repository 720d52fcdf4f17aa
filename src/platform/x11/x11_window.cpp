#include "x11_window.hpp"

#include <gdk/gdkx.h>

namespace platform::x11 {

void set_theme_variant(GtkWidget* window, bool dark) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  gdk_x11_window_set_theme_variant(gdk_window, const_cast<char*>(dark ? "dark" : "light"));
}

void present_now(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return gtk_window_present(window);
  gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk_window));
}

}  // namespace platform::x11
