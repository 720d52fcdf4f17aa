// Holding the keyboard: a seat grab of the keyboard alone, so the pointer still drags. A window
// manager may hold the keyboard itself for a moment as it maps a window; the grab is tried again
// a few times meanwhile.
#include "gtk/keyboard_hold.hpp"

#include "gtk/glib_handles.hpp"

namespace platform::gtk {
namespace {

constexpr guint kRetryMs = 20;
constexpr int kTries = 25;

enum class Grab { Held, Later, Never };

Grab grab_keyboard(GtkWidget* widget) {
  if (!gtk_widget_get_visible(widget)) return Grab::Never;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gdk_window_is_viewable(window)) return Grab::Later;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  const GdkGrabStatus status = gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE,
                                             nullptr, nullptr, nullptr, nullptr);
  return status == GDK_GRAB_SUCCESS ? Grab::Held : Grab::Later;
}

struct Attempt {
  Owned<GtkWidget> widget;
  int left = kTries;
};

gboolean try_again(gpointer data) {
  auto* attempt = static_cast<Attempt*>(data);
  if (--attempt->left > 0 && grab_keyboard(attempt->widget.get()) == Grab::Later)
    return G_SOURCE_CONTINUE;
  delete attempt;
  return G_SOURCE_REMOVE;
}

void grab_or_retry(GtkWidget* widget) {
  if (grab_keyboard(widget) != Grab::Later) return;
  g_timeout_add(kRetryMs, try_again, new Attempt{retain(widget)});
}

gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_map), nullptr);
  grab_or_retry(widget);
  return FALSE;
}

}  // namespace

void hold_keyboard_while_shown(GtkWidget* window) {
  if (gtk_widget_get_mapped(window)) return grab_or_retry(window);
  if (!g_signal_handler_find(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                             reinterpret_cast<gpointer>(on_map), nullptr))
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
}

}  // namespace platform::gtk
