// Waiting, with the main loop running, for the windows under the program's to redraw what the
// program's windows uncovered as they went: a picture of the screen taken at once would still
// hold the program's pixels there (the windows under them are repainted by their own clients,
// the program's own among them, later).
#include <gdk/gdkx.h>

#include <chrono>
#include <memory>

#include "gtk/backend.hpp"
#include "x11/uncover_watch.hpp"

namespace platform::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// The longest wait: a client busy elsewhere, or one that never redraws, holds the capture up by
// this much at most. Ordinary clients answer an exposure within a frame or two; a quarter second
// on a loaded machine is still well under what the user notices between the click and the overlay.
constexpr auto kRedrawBound = std::chrono::milliseconds(250);
// A window that has drawn part of what it uncovered and then nothing for this long (about three
// frames) has drawn what it means to: the server itself paints the parts left to a background.
constexpr auto kQuiet = std::chrono::milliseconds(50);
constexpr guint kPollMs = 4;

struct Wait {
  std::unique_ptr<x11::UncoverWatch> watch;
  Clock::time_point give_up;
  std::function<void()> then;
};

gboolean poll_wait(gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (!wait->watch->redrawn(kQuiet) && Clock::now() < wait->give_up) return G_SOURCE_CONTINUE;
  const std::function<void()> then = std::move(wait->then);
  then();
  return G_SOURCE_REMOVE;
}

// The program's windows on the screen among `labels`, and its open menus, which go as well.
std::vector<Window> leaving_windows(GtkApp& app, const std::vector<std::string>& labels) {
  std::vector<Window> xids;
  for (const auto& label : labels) {
    WindowRec* rec = app.find(label);
    GdkWindow* window = rec ? gtk_widget_get_window(GTK_WIDGET(rec->gtk)) : nullptr;
    if (window && GDK_IS_X11_WINDOW(window) && gdk_window_is_viewable(window))
      xids.push_back(GDK_WINDOW_XID(window));
  }
  GList* toplevels = gdk_screen_get_toplevel_windows(gdk_screen_get_default());
  for (GList* l = toplevels; l; l = l->next) {
    auto* window = static_cast<GdkWindow*>(l->data);
    if (GDK_IS_X11_WINDOW(window) && gdk_window_get_window_type(window) == GDK_WINDOW_TEMP &&
        gdk_window_is_viewable(window))
      xids.push_back(GDK_WINDOW_XID(window));
  }
  g_list_free(toplevels);
  return xids;
}

}  // namespace

void GtkApp::after_uncovered_redrawn(const std::vector<std::string>& labels,
                                     const std::function<void()>& uncover,
                                     std::function<void()> then) {
  GdkDisplay* display = gdk_display_get_default();
  auto watch = display && GDK_IS_X11_DISPLAY(display)
                   ? x11::watch_uncovered(display, leaving_windows(*this, labels))
                   : nullptr;
  uncover();
  if (!watch) {
    then();
    return;
  }
  // The source owns the wait, which goes with it.
  auto wait =
      std::make_unique<Wait>(Wait{std::move(watch), Clock::now() + kRedrawBound, std::move(then)});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPollMs, poll_wait, wait.release(),
      +[](gpointer p) { delete static_cast<Wait*>(p); });
}

}  // namespace platform::gtk
