// The bare overlay and the press on map: GTK, cairo, Xlib and XTest called directly.
#include "bare_overlay.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <cstdio>
#include <utility>

namespace bench {

// Realizing the window here creates its native window without mapping it, so show() later has only
// the map and the paint left. The signal handlers keep this object's address, so the object must
// outlive any event the window can still send.
BareOverlay::BareOverlay(int width, int height, std::function<void()> pressed)
    : pressed_(std::move(pressed)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_window_move(GTK_WINDOW(window_), 0, 0);
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(on_press), this);
  gtk_widget_realize(window_);
}

void BareOverlay::show(platform::ScreenPicturePtr picture) {
  // Both fields are set before the window is shown, because on_draw and on_press read them;
  // clearing taken_ allows one press per showing.
  picture_ = std::move(picture);
  taken_ = false;
  gtk_widget_show(window_);
}

void BareOverlay::hide() {
  gtk_widget_hide(window_);
  picture_.reset();
}

gboolean BareOverlay::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  const auto* o = static_cast<BareOverlay*>(self);
  if (!o->picture_) return FALSE;
  const platform::PixelRows& rows = o->picture_->rows();
  // The surface borrows the picture's rows instead of copying them, so it must be destroyed before
  // picture_ lets them go. Cairo asks for a mutable pointer, but a source surface is only read.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(rows.data), CAIRO_FORMAT_RGB24, static_cast<int>(rows.width),
      static_cast<int>(rows.height), static_cast<int>(rows.stride));
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(surface);
  return TRUE;
}

gboolean BareOverlay::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* o = static_cast<BareOverlay*>(self);
  if (event->button != 1 || o->taken_) return FALSE;
  // Set before the callback, so that a show() made inside it is not undone afterwards.
  o->taken_ = true;
  o->pressed_();
  return TRUE;
}

PressOnMap::PressOnMap(int width, int height) : width_(width), height_(height) {
  thread_ = std::thread([this] { run(); });
}

PressOnMap::~PressOnMap() {
  stop_.store(true);
  thread_.join();
}

void PressOnMap::arm() {
  // Cleared before arming: in the other order the watcher could fire in between and have its
  // result erased.
  fired_.store(false);
  armed_.store(true);
}

void PressOnMap::run() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "capture_bench: no display for the press on map\n");
    return;
  }
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XFlush(d);
  while (!stop_.load()) {
    // XPending comes first because events already read into Xlib's queue would not wake poll().
    // The 50 ms limit bounds how long the destructor's join waits on an idle display.
    if (!XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != MapNotify || !armed_.load()) continue;
    // Taken before the attribute query, whose round trip to the server would otherwise count as
    // part of the mapping time.
    const auto at = Clock::now();
    XWindowAttributes a;
    // A smaller window leaves the watch armed: with 1920 x 1080 asked for, a 300 x 200 window is
    // passed over.
    if (!XGetWindowAttributes(d, event.xmap.window, &a) || a.width < width_ || a.height < height_)
      continue;
    armed_.store(false);
    // Stored before fired_, so a reader that sees fired() true also gets this window's time.
    mapped_at_.store(at);
    // The pointer moves first, since a faked button event lands wherever the pointer is.
    XTestFakeMotionEvent(d, -1, 200, 200, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    fired_.store(true);
  }
  XCloseDisplay(d);
}

}  // namespace bench
