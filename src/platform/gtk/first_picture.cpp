// The picture stands in twice: as the window's background, which the display server shows at the
// map before the toolkit has drawn, and as what the view draws until the engine has drawn a frame.
#include "gtk/first_picture.hpp"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "gtk/glib_handles.hpp"
#include "platform/scripts.hpp"

namespace platform::gtk {
namespace {

constexpr char kKey[] = "tarova-first-picture";
// A web process that does not answer (one that has just started, say) does not keep the window
// away: it is shown without a picture.
constexpr std::chrono::milliseconds kPictureWithin{300};

using OwnedPattern = std::unique_ptr<cairo_pattern_t, glib::FreeWith<cairo_pattern_destroy>>;

// A window background of the display server's own, with a drawing surface over it.
struct Ground {
  Display* display = nullptr;
  Pixmap pixmap = 0;
  OwnedSurface surface;
  Ground() = default;
  Ground(const Ground&) = delete;
  Ground& operator=(const Ground&) = delete;
  ~Ground() {
    surface.reset();
    if (pixmap) XFreePixmap(display, pixmap);
  }
};

// One view's picture; `taken` counts the pictures, so that a frame awaited for an earlier one
// leaves a later one alone.
struct FirstPicture {
  OwnedSurface picture;
  unsigned taken = 0;
  // The window's own background, while the picture stands in for it.
  OwnedPattern background;
  std::unique_ptr<Ground> ground;
};

// The display server fills a window that it maps with the window's background before the toolkit
// has drawn there (a frame or more later): the picture, where the view is, is that background
// until the view has drawn. The toolkit takes a picture for a background only in a pixmap of the
// window's own visual and scale.
void cover_window(WebKitWebView* view, FirstPicture& state) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* window = gtk_widget_get_window(top);
  int x = 0;
  int y = 0;
  if (!state.picture || !window || !GDK_IS_X11_WINDOW(window) ||
      !gtk_widget_translate_coordinates(GTK_WIDGET(view), top, 0, 0, &x, &y))
    return;
  const int scale = gdk_window_get_scale_factor(window);
  const int width = gdk_window_get_width(window) * scale;
  const int height = gdk_window_get_height(window) * scale;
  if (width <= 0 || height <= 0) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  GdkVisual* visual = gdk_window_get_visual(window);
  auto ground = std::make_unique<Ground>();
  ground->display = display;
  ground->pixmap = XCreatePixmap(display, GDK_WINDOW_XID(window), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height),
                                 static_cast<unsigned>(gdk_visual_get_depth(visual)));
  ground->surface.reset(cairo_xlib_surface_create(display, ground->pixmap,
                                                  GDK_VISUAL_XVISUAL(visual), width, height));
  cairo_surface_set_device_scale(ground->surface.get(), scale, scale);
  cairo_t* cr = cairo_create(ground->surface.get());
  // Past the view's edges, its edge pixels go on.
  cairo_set_source_surface(cr, state.picture.get(), x, y);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(ground->surface.get());
  const OwnedPattern pattern(cairo_pattern_create_for_surface(ground->surface.get()));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!state.ground) {
    cairo_pattern_t* own = gdk_window_get_background_pattern(window);
    state.background.reset(own ? cairo_pattern_reference(own) : nullptr);
  }
  gdk_window_set_background_pattern(window, pattern.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  state.ground = std::move(ground);
}

void uncover_window(WebKitWebView* view, FirstPicture& state) {
  if (!state.ground) return;
  const OwnedPattern own = std::move(state.background);
  if (GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)))) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(window, own.get());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Only once the window no longer names it.
  state.ground.reset();
}

FirstPicture* state_of(WebKitWebView* view) {
  return static_cast<FirstPicture*>(g_object_get_data(G_OBJECT(view), kKey));
}

void drop(WebKitWebView* view, unsigned taken) {
  FirstPicture* state = state_of(view);
  if (!state || state->taken != taken || !state->picture) return;
  state->picture.reset();
  uncover_window(view, *state);
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

// The picture alone: the engine's first draw after a map waits for the web process to have drawn
// (tens of milliseconds, in which nothing would reach the screen), and until then it has only
// what it drew before the window was hidden.
gboolean paint_over(GtkWidget* widget, cairo_t* cr, gpointer) {
  FirstPicture* state = state_of(WEBKIT_WEB_VIEW(widget));
  if (!state || !state->picture) return FALSE;
  cairo_save(cr);
  cairo_set_source_surface(cr, state->picture.get(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

// Mapped: the picture stays until the page has drawn a frame on the screen.
void await_frame(GtkWidget* widget, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  FirstPicture* state = state_of(view);
  if (!state || !state->picture) return;
  const std::string_view script = embedded_script("frame_drawn.js");
  webkit_web_view_call_async_javascript_function(
      view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        const auto value = adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error));
        const OwnedError failure(error);
        drop(WEBKIT_WEB_VIEW(source),
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(data)));
      },
      reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(state->taken)));
}

// Hidden: what it showed is past.
void forget(GtkWidget* widget, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(widget);
  if (FirstPicture* state = state_of(view)) {
    state->picture.reset();
    uncover_window(view, *state);
  }
}

FirstPicture& attach(WebKitWebView* view) {
  if (FirstPicture* state = state_of(view)) return *state;
  auto* state = new FirstPicture;
  g_object_set_data_full(G_OBJECT(view), kKey, state,
                         [](gpointer p) { delete static_cast<FirstPicture*>(p); });
  g_signal_connect(view, "draw", G_CALLBACK(paint_over), nullptr);
  g_signal_connect(view, "map", G_CALLBACK(await_frame), nullptr);
  g_signal_connect(view, "unmap", G_CALLBACK(forget), nullptr);
  return *state;
}

}  // namespace

void take_first_picture(WebKitWebView* view, std::function<void()> then) {
  const unsigned taken = ++attach(view).taken;
  // Whichever comes first runs `then`: the picture, or the end of the wait for it.
  struct Taking {
    Owned<WebKitWebView> view;
    unsigned taken;
    std::function<void()> then;
    guint timer = 0;
    void finish() {
      if (timer) g_source_remove(std::exchange(timer, 0));
      if (auto run = std::exchange(then, nullptr)) run();
    }
  };
  auto* taking = new std::shared_ptr<Taking>(
      std::make_shared<Taking>(Taking{retain(view), taken, std::move(then)}));
  (*taking)->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kPictureWithin.count()),
      [](gpointer data) -> gboolean {
        auto& waiting = *static_cast<std::shared_ptr<Taking>*>(data);
        waiting->timer = 0;  // this source ends with this call
        waiting->finish();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Taking>(*taking),
      [](gpointer data) { delete static_cast<std::shared_ptr<Taking>*>(data); });
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Taking>> owned(
            static_cast<std::shared_ptr<Taking>*>(data));
        Taking& taking = **owned;
        GError* error = nullptr;
        OwnedSurface picture(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
        const OwnedError failure(error);
        FirstPicture* state = state_of(WEBKIT_WEB_VIEW(source));
        // Still hidden, and no later picture asked for since.
        if (state && state->taken == taking.taken && !gtk_widget_get_mapped(GTK_WIDGET(source))) {
          state->picture = std::move(picture);
          cover_window(WEBKIT_WEB_VIEW(source), *state);
        }
        taking.finish();
      },
      taking);
}

}  // namespace platform::gtk
