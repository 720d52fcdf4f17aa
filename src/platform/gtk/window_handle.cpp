// The window handle's queries that need more than a line: its monitor and its page scripts.
#include "gtk/window_handle.hpp"

#include <memory>

#include "gtk/backend.hpp"
#include "gtk/glib_handles.hpp"

namespace platform::gtk {

Monitor monitor_from_gdk(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? model : "",     geometry.x * scale,      geometry.y * scale,
                 geometry.width * scale, geometry.height * scale, static_cast<double>(scale)};
}

GdkMonitor* primary_gdk_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

std::optional<Monitor> GtkWindowHandle::current_monitor() const {
  auto* r = rec();
  if (!r) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(r->gtk));
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(r->gtk));
  GdkMonitor* monitor =
      window ? gdk_display_get_monitor_at_window(display, window) : primary_gdk_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return monitor_from_gdk(monitor);
}

namespace {

// Who ran the script, for its outcome: the app outlives every callback of its loop.
struct ScriptRun {
  GtkApp* app;
  std::string label;
};

void script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ScriptRun> run(static_cast<ScriptRun*>(data));
  GError* error = nullptr;
  const auto value = adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &error));
  const OwnedError failure(error);
  // A script that does not parse, or throws, changes nothing in the page: only this tells.
  if (failure && run->app->setup().on_script_failure)
    run->app->setup().on_script_failure(run->label, failure->message ? failure->message : "");
}

}  // namespace

void GtkWindowHandle::run_script(std::string_view script, const std::string& arguments_json) {
  auto* r = rec();
  if (!r) return;
  // The value arrives bound to `args` as JSON text; it never becomes part of the script.
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "args", "s", arguments_json.c_str());
  webkit_web_view_call_async_javascript_function(
      r->view, script.data(), static_cast<gssize>(script.size()), g_variant_dict_end(&dict),
      nullptr, nullptr, nullptr, script_finished, new ScriptRun{&app_, label_});
}

}  // namespace platform::gtk
