// The order of start-up: the configured windows are built in table order, one per turn of the
// main loop, then the tray and the theme watch, then the set-up, so that the first page's process,
// launched with the first window, is served between the steps; a page's call or a close request
// finishes whatever is left at once. The visible pages load at once, the hidden ones once the first
// page is up: every configured window exists from the start and loads its page during start-up;
// the hidden ones only wait until the first page no longer needs the machine to itself.
#include "gtk/backend.hpp"

namespace platform::gtk {

namespace {

// Should the first page never call (a page that fails, say), the hidden pages load anyway: this
// long after a page has finished loading, or at the latest this long after start on a machine
// so busy that no page gets that far.
constexpr guint kAfterFinishedMs = 10000;
constexpr guint kLastResortMs = 30000;

}  // namespace

void GtkApp::begin_start() {
  run_start_step();
  // Below the toolkit's drawing and the engine's messages, like the waiting pages' loads: the
  // first page's process starts meanwhile, and needs the main loop for its launch, its network
  // process and its documents.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        return g_app->run_start_step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

bool GtkApp::run_start_step() {
  if (start_done_) return false;
  const std::size_t step = start_step_++;
  const std::size_t windows = setup_.windows.size();
  if (step < windows) {
    defer_hidden_loads_ = true;
    const bool built = create_window(setup_.windows[step]);
    defer_hidden_loads_ = false;
    if (!built) end_start(setup_, "cannot build the window " + setup_.windows[step].label);
    return true;
  }
  if (step == windows) {
    // The tray and the theme watch talk to the session bus (tens of milliseconds, more where no
    // bus runs); the program's own set-up, which follows, finds both there.
    make_tray();
    watch_system_theme();
    return true;
  }
  start_done_ = true;
  g_timeout_add(kLastResortMs, schedule_deferred, nullptr);
  RunEvent ready{RunEventKind::Ready, 0, nullptr};
  if (on_run_event_) on_run_event_(*this, ready);
  if (setup_.setup) setup_.setup(*this);
  return false;
}

void GtkApp::finish_start() {
  while (run_start_step()) {
  }
}

gboolean GtkApp::schedule_deferred(gpointer) {
  g_app->schedule_deferred_loads();
  return G_SOURCE_REMOVE;
}

void GtkApp::page_finished_loading() {
  if (deferred_scheduled_ || deferred_fallback_armed_) return;
  deferred_fallback_armed_ = true;
  g_timeout_add(kAfterFinishedMs, schedule_deferred, nullptr);
}

bool GtkApp::is_deferred(WebKitWebView* view) const {
  for (const auto& [waiting, url] : deferred_loads_)
    if (waiting == view) return true;
  return false;
}

void GtkApp::load_deferred() {
  // Taken off the list first: a load may ask for another window.
  auto loads = std::move(deferred_loads_);
  deferred_loads_.clear();
  for (auto& [view, url] : loads)
    if (find_view(view)) webkit_web_view_load_uri(view, url.c_str());
}

void GtkApp::schedule_deferred_loads() {
  if (deferred_scheduled_) return;
  deferred_scheduled_ = true;
  // Below the toolkit's drawing and the engine's messages: the first page's own work (its
  // resources, its calls, its painting) goes first, and one page starts between them.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        auto& loads = g_app->deferred_loads_;
        if (loads.empty()) return G_SOURCE_REMOVE;
        auto [view, url] = loads.front();
        loads.erase(loads.begin());
        if (g_app->find_view(view)) webkit_web_view_load_uri(view, url.c_str());
        return loads.empty() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      nullptr, nullptr);
}

}  // namespace platform::gtk
