#include "gtk/window_functions.hpp"

namespace platform::gtk {

namespace {

struct Offered {
  bool resize;
  bool minimise;
  bool maximise;
  bool close;
};

// Resizing stays the program's to give: a window it resizes (an undecorated one too) keeps the
// function, or the window manager refuses the program's own resizing as well.
Offered offered_for(const WindowRec& rec) {
  const bool resize = gtk_window_get_resizable(rec.gtk);
  return {resize, rec.minimizable, rec.maximizable && resize, rec.closable};
}

GdkWMFunction functions_of(const Offered& offered) {
  guint functions = GDK_FUNC_MOVE;
  if (offered.resize) functions |= GDK_FUNC_RESIZE;
  if (offered.minimise) functions |= GDK_FUNC_MINIMIZE;
  if (offered.maximise) functions |= GDK_FUNC_MAXIMIZE;
  if (offered.close) functions |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(functions);
}

GdkWMDecoration decorations_of(const Offered& offered) {
  guint decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU;
  if (offered.resize) decorations |= GDK_DECOR_RESIZEH;
  if (offered.minimise) decorations |= GDK_DECOR_MINIMIZE;
  if (offered.maximise) decorations |= GDK_DECOR_MAXIMIZE;
  return static_cast<GdkWMDecoration>(decorations);
}

constexpr guint kRefuseMinimise = 1;
constexpr guint kRefuseMaximise = 2;

// Some window managers (openbox among them) read the hints for moving and resizing only, and
// still offer minimise and maximise: a window that must not be in those states is taken straight
// out of them again, so it never vanishes without a taskbar button.
gboolean undo_refused_state(GtkWidget* widget, GdkEventWindowState* event, gpointer refused) {
  const guint refuse = GPOINTER_TO_UINT(refused);
  const auto entered = [event](GdkWindowState state) {
    return (event->changed_mask & state) && (event->new_window_state & state);
  };
  if ((refuse & kRefuseMinimise) && entered(GDK_WINDOW_STATE_ICONIFIED))
    gtk_window_deiconify(GTK_WINDOW(widget));
  if ((refuse & kRefuseMaximise) && entered(GDK_WINDOW_STATE_MAXIMIZED))
    gtk_window_unmaximize(GTK_WINDOW(widget));
  return FALSE;
}

// An owned window follows its owner into and out of the minimised state: not watched here.
void keep_out_of_refused_states(const WindowRec& rec, const Offered& offered) {
  GObject* window = G_OBJECT(rec.gtk);
  if (!rec.owner.empty() || g_object_get_data(window, "tarova-refused-states")) return;
  const guint refuse =
      (offered.minimise ? 0 : kRefuseMinimise) | (offered.maximise ? 0 : kRefuseMaximise);
  if (!refuse) return;
  g_object_set_data(window, "tarova-refused-states", GUINT_TO_POINTER(refuse));
  g_signal_connect(window, "window-state-event", G_CALLBACK(undo_refused_state),
                   GUINT_TO_POINTER(refuse));
}

}  // namespace

void offer_window_functions(const WindowRec& rec) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(rec.gtk));
  if (!surface) return;
  const Offered offered = offered_for(rec);
  // A window that may do everything keeps the toolkit's own hints.
  if (offered.resize && offered.minimise && offered.maximise && offered.close) return;
  gdk_window_set_functions(surface, functions_of(offered));
  keep_out_of_refused_states(rec, offered);
  // An undecorated window keeps none; the toolkit has said so already.
  if (gtk_window_get_decorated(rec.gtk))
    gdk_window_set_decorations(surface, decorations_of(offered));
}

}  // namespace platform::gtk
