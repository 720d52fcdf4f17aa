// Waiting for a hidden window to leave the screen, and full screen on one monitor.
#include "x11/window_sync.hpp"

#include <gdk/gdkx.h>

#include <chrono>
#include <thread>

namespace platform::x11 {
namespace {

constexpr auto kWindowManagerWait = std::chrono::milliseconds(250);
constexpr long kWithdrawnState = 0;

// Whether a window manager still holds the window: it keeps WM_STATE (normal or iconic) on the
// windows it manages, and a reparenting one keeps them inside its frame until it lets go.
bool held_by_window_manager(Display* display, Window window) {
  const Atom wm_state = XInternAtom(display, "WM_STATE", True);
  if (wm_state != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, wm_state, 0, 2, False, wm_state, &type,
                                          &format, &items, &after, &data);
    long state = kWithdrawnState;
    if (status == Success && data && format == 32 && items >= 1)
      state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    if (state != kWithdrawnState) return true;
  }
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  return parent != root;
}

}  // namespace

void wait_until_off_screen(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window xid = GDK_WINDOW_XID(window);
  // The window may be gone on the server's side meanwhile; that ends the wait as well.
  gdk_x11_display_error_trap_push(gdk_display);
  XSync(display, False);
  const auto give_up = std::chrono::steady_clock::now() + kWindowManagerWait;
  while (held_by_window_manager(display, xid) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

void fullscreen_on_monitor(GtkWindow* window, std::size_t index) {
  GdkScreen* screen = gtk_window_get_screen(window);
  GdkDisplay* display = screen ? gdk_screen_get_display(screen) : nullptr;
  if (!display || index >= static_cast<std::size_t>(gdk_display_get_n_monitors(display))) return;
  gtk_window_fullscreen_on_monitor(window, screen, static_cast<int>(index));
}

}  // namespace platform::x11
