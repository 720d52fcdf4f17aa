/*
 * Tells whether a failed load means the address was out of reach, covers the web view with a
 * notice and a retry button, and times loads that do not commit. The view, the failed address and
 * the timer id live in the window's WindowRec, so starting either the notice or the timer first
 * clears what the previous call left there. Both need the record's load_failure settings and do
 * nothing more without them.
 */
#include "gtk/load_failure_view.hpp"

#include <memory>
#include <utility>

namespace platform::gtk {

bool is_unreachable(const GError* error) {
  if (!error) return false;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR)
    return false;
  // In this domain a general transport failure gives true, while a cancelled load or a missing
  // file gives false.
  if (error->domain == WEBKIT_NETWORK_ERROR)
    return error->code != WEBKIT_NETWORK_ERROR_CANCELLED &&
           error->code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
  return true;  // the network library's own errors: no route, refused, name not resolved, TLS
}

namespace {

GtkWidget* text_label(const std::string& text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_style_context_add_class(gtk_widget_get_style_context(label), css_class);
  return label;
}

// The view's own background, so the page's last frame does not show through.
void paint_background(GtkWidget* view) {
  GtkStyleContext* style = gtk_widget_get_style_context(view);
  gtk_style_context_add_class(style, "background");
}

}  // namespace

// `failed_url` must not refer to rec.failed_url, which is emptied before the argument is read.
void show_load_failure(WindowRec& rec, const std::string& failed_url,
                       std::function<void(const std::string& url)> retry) {
  // Comes before the check, so an old view goes even when no new one can be built.
  hide_load_failure(rec);
  if (!rec.load_failure || !rec.overlay) return;
  const LoadFailureNotice& notice = *rec.load_failure;
  rec.failed_url = failed_url;

  GtkWidget* view = gtk_event_box_new();
  paint_background(view);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(column), text_label(notice.title, "title"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), text_label(notice.message, "dim-label"), FALSE, FALSE, 0);

  GtkWidget* button = gtk_button_new_with_label(notice.retry.c_str());
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "suggested-action");
  // The button's closure owns this heap copy and deletes it when the closure is finalized, so the
  // address outlives the caller's string.
  auto* action =
      new std::function<void()>([retry = std::move(retry), failed_url] { retry(failed_url); });
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
      }),
      action, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
  gtk_box_pack_start(GTK_BOX(column), button, FALSE, FALSE, 8);

  gtk_container_add(GTK_CONTAINER(view), column);
  gtk_overlay_add_overlay(GTK_OVERLAY(rec.overlay), view);
  gtk_widget_show_all(view);
  gtk_widget_grab_focus(button);
  // A borrowed pointer: the overlay owns the view.
  rec.failure_view = view;
}

void hide_load_failure(WindowRec& rec) {
  if (!rec.failure_view) return;
  // Destroying it takes its children and the button's closure with it.
  gtk_widget_destroy(rec.failure_view);
  rec.failure_view = nullptr;
  rec.failed_url.clear();
}

void start_commit_bound(WindowRec& rec, std::function<void()> overdue) {
  end_commit_bound(rec);
  // A negative count must stop here: cast to guint, -1 would become 4294967295 milliseconds, about
  // 49 days.
  if (!rec.load_failure || rec.load_failure->commit_within.count() <= 0) return;
  using Overdue = std::function<void()>;
  rec.commit_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(rec.load_failure->commit_within.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<Overdue*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Overdue(std::move(overdue)), [](gpointer data) { delete static_cast<Overdue*>(data); });
}

void end_commit_bound(WindowRec& rec) {
  // GLib source ids are above zero, so 0 can stand for no timer.
  if (rec.commit_timer == 0) return;
  g_source_remove(rec.commit_timer);
  rec.commit_timer = 0;
}

}  // namespace platform::gtk
