#include "gtk/window_functions.hpp"

namespace platform::gtk {

namespace {

struct Offered {
  bool resize;
  bool minimise;
  bool maximise;
  bool close;
};

// An undecorated window has no frame to resize it by: the user does not resize it by other means
// either, though the program still may.
Offered offered_for(const WindowRec& rec) {
  const bool resize = gtk_window_get_resizable(rec.gtk) && gtk_window_get_decorated(rec.gtk);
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

}  // namespace

void offer_window_functions(const WindowRec& rec) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(rec.gtk));
  if (!surface) return;
  const Offered offered = offered_for(rec);
  // A window that may do everything keeps the toolkit's own hints.
  if (offered.resize && offered.minimise && offered.maximise && offered.close) return;
  gdk_window_set_functions(surface, functions_of(offered));
  // An undecorated window keeps none; the toolkit has said so already.
  if (gtk_window_get_decorated(rec.gtk))
    gdk_window_set_decorations(surface, decorations_of(offered));
}

}  // namespace platform::gtk
