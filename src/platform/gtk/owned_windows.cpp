// Windows owned by another window: kept above their owner (also each time it is shown again, which
// a window manager stacks on top), hidden while it is minimised and shown again when it comes back,
// and destroyed before it. The registry, not GTK's destroy-with-parent,
// does the destroying, so an owned window leaves the registry as every other window does.
#include "gtk/backend.hpp"

namespace platform::gtk {

namespace {

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  const bool minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  for (const auto& label : g_app->window_labels()) {
    WindowRec* rec = g_app->find(label);
    if (rec && GTK_WIDGET(rec->gtk) == widget) {
      g_app->owner_state_changed(label, minimised);
      break;
    }
  }
  return FALSE;
}

// Raised over the owner that has just been mapped, each one that is on the screen, without the
// focus: a window manager puts a window it maps on top of those it owns.
gboolean on_owner_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  for (const auto& label : g_app->window_labels()) {
    WindowRec* rec = g_app->find(label);
    if (rec && GTK_WIDGET(rec->gtk) == widget) {
      g_app->raise_owned(label);
      break;
    }
  }
  return FALSE;
}

// Shown again, the window manager would place the window afresh (over its owner), and the
// toolkit would keep only its size: both are set again from where the window was.
void keep_place(WindowRec& rec) {
  GdkRectangle& place = rec.place_with_owner;
  gtk_window_get_position(rec.gtk, &place.x, &place.y);
  gtk_window_get_size(rec.gtk, &place.width, &place.height);
}

void put_back(const WindowRec& rec) {
  const GdkRectangle& place = rec.place_with_owner;
  gtk_window_move(rec.gtk, place.x, place.y);
  if (place.width > 0 && place.height > 0) gtk_window_resize(rec.gtk, place.width, place.height);
}

}  // namespace

void GtkApp::attach_to_owner(WindowRec* rec, const std::string& owner) {
  WindowRec* parent = find(owner);
  if (!parent || parent == rec) return;
  rec->owner = owner;
  gtk_window_set_transient_for(rec->gtk, parent->gtk);
  // One watcher per owner window, connected when it first owns something.
  if (!g_object_get_data(G_OBJECT(parent->gtk), "tarova-owner-watch")) {
    g_object_set_data(G_OBJECT(parent->gtk), "tarova-owner-watch", GINT_TO_POINTER(1));
    g_signal_connect(parent->gtk, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    g_signal_connect(parent->gtk, "map-event", G_CALLBACK(on_owner_mapped), nullptr);
  }
}

std::vector<std::string> GtkApp::owned_by(const std::string& owner) const {
  std::vector<std::string> labels;
  for (const auto& [label, rec] : windows_)
    if (rec->owner == owner) labels.push_back(label);
  return labels;
}

void GtkApp::raise_owned(const std::string& owner) {
  for (const auto& label : owned_by(owner)) {
    WindowRec* rec = find(label);
    if (!rec || !gtk_widget_get_mapped(GTK_WIDGET(rec->gtk))) continue;
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(rec->gtk))) gdk_window_raise(window);
  }
}

void GtkApp::owner_state_changed(const std::string& owner, bool minimised) {
  for (const auto& label : owned_by(owner)) {
    WindowRec* rec = find(label);
    if (!rec) continue;
    GtkWidget* widget = GTK_WIDGET(rec->gtk);
    if (minimised && gtk_widget_get_visible(widget)) {
      rec->hidden_with_owner = true;
      keep_place(*rec);
      gtk_widget_hide(widget);
    } else if (!minimised && rec->hidden_with_owner) {
      rec->hidden_with_owner = false;
      // Back as it was, without taking the focus from the owner.
      gtk_window_set_focus_on_map(rec->gtk, FALSE);
      gtk_window_deiconify(rec->gtk);
      put_back(*rec);
      gtk_widget_show(widget);
    }
  }
}

}  // namespace platform::gtk
