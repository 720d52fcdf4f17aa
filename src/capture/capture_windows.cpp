// Opening, building and closing the capture windows.
#include "capture/capture_windows.hpp"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "capture/capture_geometry.hpp"
#include "platform/screen_grab.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {
namespace {

// Counts closings of the overlay, from 1. An opening belongs to the count at its start and shows
// nothing once the overlay has been closed since.
std::atomic<std::uint64_t> capture_generation{1};
// The count whose overlay is open (its windows shown, or shown as their pages load); a count
// other than the current one: none is.
std::atomic<std::uint64_t> capture_open_for{0};
// The count whose overlay waits for the screen to be redrawn before its pictures; 0 while none.
std::atomic<std::uint64_t> capture_opening_for{0};
// Counts changes of the monitors, from 1. The windows are built for one layout; a build stops
// once the monitors have changed since its start.
std::atomic<std::uint64_t> capture_layout{1};
// The layout that the build under way belongs to; 0 while none is. One build at a time.
std::atomic<std::uint64_t> capture_building_for{0};
// Whether main was on the screen (shown or minimised) when the capture under way took it off.
std::atomic<bool> main_taken_for_capture{false};

// The capture windows whose pages are up, their listeners in place: only these may be shown, or
// a drag begun at once would be lost.
class ReadyPages {
 public:
  void add(const std::string& label) {
    std::lock_guard lock(mutex_);
    labels_.insert(label);
  }
  void remove(const std::string& label) {
    std::lock_guard lock(mutex_);
    labels_.erase(label);
  }
  bool has(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return labels_.count(label) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> labels_;
};
ReadyPages ready_pages;

std::vector<std::string> capture_labels(platform::App& app) {
  std::vector<std::string> labels;
  for (auto& label : app.window_labels())
    if (is_capture_label(label)) labels.push_back(std::move(label));
  return labels;
}

// The picture of the screen at the monitor's position, from those the grab holds; none without.
platform::ScreenPicturePtr picture_of(platform::App& app, const platform::Monitor& monitor) {
  auto* grab = app.screen_grab();
  if (!grab) return nullptr;
  for (auto& picture : grab->pictures())
    if (picture->screen().x == monitor.x && picture->screen().y == monitor.y) return picture;
  return nullptr;
}

// The index in the monitor list that the window `label` was built for.
std::optional<std::size_t> index_of(std::string_view label) {
  const std::string_view digits = label.substr(std::string_view(labels::kCapturePrefix).size());
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

// Shows the capture window `label` over the picture of its monitor, in full screen on it, with
// the keys going to its page, so that Escape ends the capture on any desktop. Main thread.
void show_capture_window(platform::App& app, const std::string& label) {
  auto window = app.get_window(label);
  const auto index = index_of(label);
  if (!window || !index) return;
  const auto monitors = app.monitors();
  window->set_backdrop(*index < monitors.size() ? picture_of(app, monitors[*index]) : nullptr);
  // A window manager keeps plain windows out of the panels' area; full screen on its own monitor
  // covers all of it, asked for at each showing, since a withdrawn window loses its state. Without
  // one, the window's size and position already do.
  window->set_fullscreen_on_monitor(*index);
  window->show();
  window->focus_page();
  window->take_keyboard();
}

// Whether the overlay is open: its windows are to be on the screen.
bool overlay_open() {
  return capture_open_for.load() == capture_generation.load();
}

// Builds the window of monitor `index`, placed over it, hidden; it is shown once its page is up
// (capture_page_called) while the overlay is open. A label that is taken (a window left from
// another build) leaves that monitor out. Main thread.
void build_capture_window(platform::App& app, std::size_t index, const platform::Monitor& monitor) {
  const auto geometry = capture_window_geometry(monitor);
  auto options = capture_window_options(index);
  // Built at its size already: a window that may not be resized keeps at least the size it was
  // built with.
  options.width = geometry.size.width;
  options.height = geometry.size.height;
  options.x = geometry.position.x;
  options.y = geometry.position.y;
  if (!app.create_window(options)) return;
  auto window = app.get_window(options.label);
  if (!window) return;
  window->set_size(geometry.size);
  window->set_position(geometry.position);
  window->hide_menu();
  ready_pages.remove(options.label);
  // A page loaded again (after its process ended) is not up until it says so.
  app.on_page_load(options.label,
                   [label = options.label](platform::PageLoadEvent event, const std::string&) {
                     if (event == platform::PageLoadEvent::Started) ready_pages.remove(label);
                   });
}

}  // namespace

bool is_capture_label(std::string_view label) {
  return label.starts_with(labels::kCapturePrefix);
}

std::string capture_label(std::size_t index) {
  return std::string(labels::kCapturePrefix) + std::to_string(index);
}

platform::WindowOptions capture_window_options(std::size_t index) {
  platform::WindowOptions o;
  o.label = capture_label(index);
  o.url = "/capture";
  o.visible = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.resizable = false;
  o.closable = false;
  o.focus = true;
  // Kept for the whole run, in a web process of their own: what the overlay's page does as it is
  // shown and put away (the picture's decoding, its painting) stays off the other local pages,
  // which would otherwise wait behind it (the service page's receipt of the picture among them,
  // where main is a local page).
  o.own_process = true;
  return o;
}

namespace {

// Builds the window of monitor `index` and queues the next one, while the monitors are those of
// `layout`. Each window is one step of the main loop: the request that opened the overlay has its
// answer first, and every page finds its window placed when it asks for its monitor.
void build_step(platform::App& app, std::uint64_t layout, std::vector<platform::Monitor> monitors,
                std::size_t index) {
  if (capture_layout.load() == layout && index < monitors.size()) {
    build_capture_window(app, index, monitors[index]);
    app.run_on_main([&app, layout, monitors = std::move(monitors), index]() mutable {
      build_step(app, layout, std::move(monitors), index + 1);
    });
    return;
  }
  std::uint64_t mine = layout;
  capture_building_for.compare_exchange_strong(mine, 0);
}

// Starts building the windows of the monitors as they are, those that are missing. Main thread.
void start_build(platform::App& app) {
  const std::uint64_t layout = capture_layout.load();
  if (capture_building_for.load() == layout) return;  // under way
  auto monitors = app.monitors();
  if (monitors.empty()) return;
  capture_building_for.store(layout);
  app.run_on_main([&app, layout, monitors = std::move(monitors)]() mutable {
    build_step(app, layout, std::move(monitors), 0);
  });
}

}  // namespace

void create_capture_windows(platform::App& app) {
  app.run_on_main_sync([&app] { start_build(app); });
}

namespace {

// Shows the overlay: the capture windows whose pages have loaded, each over its monitor's
// picture; the others show themselves as they load, and a build makes those that are missing.
// Main thread.
void open_overlay(platform::App& app) {
  capture_open_for.store(capture_generation.load());
  const auto labels = capture_labels(app);
  if (labels.size() < app.monitors().size()) start_build(app);
  for (const auto& label : labels)
    if (ready_pages.has(label)) show_capture_window(app, label);
}

// A capture begins: "main" (and with it the windows it owns) and the account menu leave the
// screen (main the taskbar too); once what they covered has been redrawn by the windows under
// them, every screen's picture is taken and the overlay opens, so that it shows the screen as the
// user left it, without the program on it. One opening at a time; none once the user has given up
// meanwhile. Main thread.
void begin_capture(platform::App& app) {
  const std::uint64_t generation = capture_generation.load();
  if (capture_opening_for.load() == generation) return;  // under way
  capture_opening_for.store(generation);
  auto main = app.get_window(labels::kMain);
  const bool showing = main && main->is_visible() && !main->is_minimized();
  main_taken_for_capture.store(main && main->is_visible());
  const auto uncover = [&app, &main, showing] {
    hide_window(app, labels::kAccount);
    hide_window(app, labels::kMain);
    if (showing) main->hide_and_wait();
  };
  const auto open = [&app, generation] {
    if (capture_opening_for.load() == generation) capture_opening_for.store(0);
    if (capture_generation.load() != generation) return;
    if (auto* grab = app.screen_grab()) grab->take_pictures();
    open_overlay(app);
  };
  if (auto* grab = app.screen_grab()) return grab->after_uncovered_redrawn(uncover, open);
  uncover();
  open();
}

bool overlay_on_screen(platform::App& app) {
  for (const auto& label : capture_labels(app))
    if (auto window = app.get_window(label); window && window->is_visible()) return true;
  return false;
}

}  // namespace

void screen_capture(platform::App& app) {
  app.run_on_main_sync([&app] {
    // A capture begins unless its overlay is on the screen already, which no picture may show.
    if (!overlay_on_screen(app)) return begin_capture(app);
    open_overlay(app);
    hide_window(app, labels::kMain);
  });
}

void withdraw_capture_windows(platform::App& app, bool wait) {
  app.run_on_main_sync([&app, wait] {
    ++capture_generation;
    for (const auto& label : capture_labels(app))
      if (auto window = app.get_window(label)) wait ? window->hide_and_wait() : window->hide();
  });
}

void put_away_capture_windows(platform::App& app) {
  app.run_on_main_sync([&app] {
    for (const auto& label : capture_labels(app))
      if (auto window = app.get_window(label)) window->set_backdrop(nullptr);
  });
}

void destroy_capture_windows(platform::App& app) {
  app.run_on_main_sync([&app] {
    for (const auto& label : capture_labels(app)) {
      ready_pages.remove(label);
      if (auto window = app.get_window(label)) window->destroy();
    }
  });
}

void capture_page_called(platform::App& app, const std::string& label) {
  app.run_on_main_sync([&app, &label] {
    if (ready_pages.has(label) || !app.get_window(label)) return;
    ready_pages.add(label);
    if (!overlay_open()) return;
    if (auto window = app.get_window(label); window && !window->is_visible())
      show_capture_window(app, label);
  });
}

void main_back_after_capture() {
  main_taken_for_capture.store(false);
}

// Given up, main stays out of sight where the tray leads back to it. Elsewhere a hidden main
// could only come back through a second launch: it goes to the taskbar, minimised, or where
// nothing minimises (no window manager), back on the screen.
void return_main_without_tray(platform::App& app) {
  if (!main_taken_for_capture.exchange(false) || app.tray_can_show()) return;
  auto main = app.get_window(labels::kMain);
  if (!main || main->is_visible()) return;
  if (app.windows_can_minimize()) main->minimize();
  show_window(app, labels::kMain, false);
}

void capture_close(platform::App& app) {
  withdraw_capture_windows(app, false);
  put_away_capture_windows(app);
  app.run_on_main_sync([&app] {
    if (auto* grab = app.screen_grab()) grab->release();
    return_main_without_tray(app);
  });
}

namespace {

// The monitors have changed: an overlay open (or opening) goes as on Escape, and the windows,
// built for the monitors as they were, go too; the next capture builds them for the monitors as
// they are then (a build now could meet the display half way through its change). Main thread.
void on_monitors_changed(platform::App& app) {
  ++capture_layout;
  if (overlay_on_screen(app) || overlay_open() || capture_opening_for.load() != 0)
    capture_close(app);
  destroy_capture_windows(app);
}

}  // namespace

void prepare_screen_capture(platform::App& app) {
  app.run_on_main_sync([&app] {
    app.set_monitors_handler([&app] { on_monitors_changed(app); });
    start_build(app);
  });
}

}  // namespace app
