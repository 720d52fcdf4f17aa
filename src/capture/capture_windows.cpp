// Opening, building and closing the capture windows.
#include "capture/capture_windows.hpp"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/capture_geometry.hpp"
#include "platform/screen_grab.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {
namespace {

// Counts closings of the overlay, from 1. A build belongs to the count at its start and stops
// once the overlay has been closed since, so no window appears after the user has given up.
std::atomic<std::uint64_t> capture_generation{1};
// The count that the build under way belongs to; 0 while none is. One build at a time: a second
// request during a build starts none, unless the overlay was closed since.
std::atomic<std::uint64_t> capture_building_for{0};
// The count whose overlay waits for the screen to be redrawn before its pictures; 0 while none.
std::atomic<std::uint64_t> capture_opening_for{0};
// Whether main was on the screen (shown or minimised) when the capture under way took it off.
std::atomic<bool> main_taken_for_capture{false};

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

// The monitor that the window `label` was built for: the one at its index in the list now.
std::optional<platform::Monitor> monitor_of(platform::App& app, std::string_view label) {
  const std::string_view digits = label.substr(std::string_view(labels::kCapturePrefix).size());
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  const auto monitors = app.monitors();
  if (error != std::errc() || end != digits.data() + digits.size() || index >= monitors.size())
    return std::nullopt;
  return monitors[index];
}

// Shows a capture window over the picture of its monitor, with the keys going to its page, so
// that Escape ends the capture on any desktop.
void show_capture_window(platform::Window& window, platform::ScreenPicturePtr picture) {
  window.set_backdrop(std::move(picture));
  window.show();
  window.focus_page();
  window.take_keyboard();
}

// Builds the window of monitor `index`, placed over it and shown. A label that is taken (a
// window left from another build) leaves that monitor out. Main thread.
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
  auto window = app.get_window(capture_label(index));
  if (!window) return;
  window->set_size(geometry.size);
  window->set_position(geometry.position);
  window->hide_menu();
  // A window manager keeps plain windows out of the panels' area; full screen on its own monitor
  // covers all of it. Without one, the size and position above already do.
  window->set_fullscreen_on_monitor(index);
  show_capture_window(*window, picture_of(app, monitor));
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
  // Built and ended at every capture: what each overlay's page leaves in a web process that
  // lives on (its document, its picture, a thread) goes with a process of its own.
  o.own_process = true;
  return o;
}

namespace {

// Builds the window of monitor `index` and queues the next one, while the overlay has not been
// closed since `generation`. Each window is one step of the main loop: the request that opened
// the overlay has its answer first, and every page finds its window placed when it asks for its
// monitor.
void build_step(platform::App& app, std::uint64_t generation,
                std::vector<platform::Monitor> monitors, std::size_t index) {
  const bool live = capture_generation.load() == generation;
  if (live && index < monitors.size()) {
    build_capture_window(app, index, monitors[index]);
    app.run_on_main([&app, generation, monitors = std::move(monitors), index]() mutable {
      build_step(app, generation, std::move(monitors), index + 1);
    });
    return;
  }
  std::uint64_t mine = generation;
  capture_building_for.compare_exchange_strong(mine, 0);
}

// Starts building the windows of the current count, one per monitor. Main thread.
void start_build(platform::App& app) {
  const std::uint64_t generation = capture_generation.load();
  if (capture_building_for.load() == generation) return;  // under way
  auto monitors = app.monitors();
  if (monitors.empty()) return;
  capture_building_for.store(generation);
  app.run_on_main([&app, generation, monitors = std::move(monitors)]() mutable {
    build_step(app, generation, std::move(monitors), 0);
  });
}

}  // namespace

void create_capture_windows(platform::App& app) {
  app.run_on_main_sync([&app] { start_build(app); });
}

namespace {

// Shows the overlay: the capture windows that exist, each over its monitor's picture, or a build
// of them when there are none. Main thread.
void open_overlay(platform::App& app) {
  const auto labels = capture_labels(app);
  if (labels.empty()) start_build(app);
  for (const auto& label : labels) {
    auto window = app.get_window(label);
    if (!window) continue;
    const auto monitor = monitor_of(app, label);
    show_capture_window(*window, monitor ? picture_of(app, *monitor) : nullptr);
  }
}

// A capture begins: "main" leaves the screen (and the taskbar); once what it covered has been
// redrawn by the windows under it, every screen's picture is taken and the overlay opens, so that
// it shows the screen as the user left it, without the program on it. One opening at a time; none
// once the user has given up meanwhile. Main thread.
void begin_capture(platform::App& app) {
  const std::uint64_t generation = capture_generation.load();
  if (capture_opening_for.load() == generation) return;  // under way
  capture_opening_for.store(generation);
  auto main = app.get_window(labels::kMain);
  const bool showing = main && main->is_visible() && !main->is_minimized();
  main_taken_for_capture.store(main && main->is_visible());
  const auto uncover = [&app, &main, showing] {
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

}  // namespace

void screen_capture(platform::App& app) {
  app.run_on_main_sync([&app] {
    bool any_shown = false;
    for (const auto& label : capture_labels(app))
      if (auto window = app.get_window(label); window && window->is_visible()) any_shown = true;
    // A capture begins unless its overlay is on the screen already, which no picture may show.
    if (!any_shown) return begin_capture(app);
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

void destroy_capture_windows(platform::App& app) {
  app.run_on_main_sync([&app] {
    for (const auto& label : capture_labels(app))
      if (auto window = app.get_window(label)) window->destroy();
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
  destroy_capture_windows(app);
  app.run_on_main_sync([&app] {
    if (auto* grab = app.screen_grab()) grab->release();
    return_main_without_tray(app);
  });
}

}  // namespace app
