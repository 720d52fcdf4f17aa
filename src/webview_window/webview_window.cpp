/*
 * Shows, hides, places and closes windows by label, with the steps run on the main thread. Two
 * routes lead there: on_main blocks until the work is done, so its lambdas may capture the
 * caller's locals by reference, while closing and destroying are queued and carry their own copy
 * of the label. centre_over and aux_window_action decide a position and a window's fate without
 * touching a window; the operations apply the result.
 */
#include "webview_window/webview_window.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "window_labels.hpp"

namespace app {

namespace {

// The window service lives on the main thread; a caller elsewhere waits while it works there.
template <class Work>
void on_main(platform::App& app, Work&& work) {
  app.run_on_main_sync(std::forward<Work>(work));
}

// Queued behind the current command or handler, whichever thread asks.
void destroy_later(platform::App& app, std::string label) {
  // The closure owns the label, but holds `app` by reference, so the App must outlive the queued
  // work. The lookup happens when the work runs: a window that has gone by then is skipped.
  app.run_on_main([&app, label = std::move(label)] {
    if (auto window = app.get_window(label)) window->destroy();
  });
}

void place_over_main(platform::Window& window, platform::Window& main) {
  auto at = centre_over(main.outer_position(), main.outer_size(), main.scale_factor(),
                        window.outer_size());
  // A main window without a usable scale cannot be a reference; the monitor still is.
  if (at)
    window.set_position(*at);
  else
    window.center();
}

// Over the main window, or in the middle of the monitor without one.
void place_centered(platform::App& app, platform::Window& window) {
  if (auto main = app.get_window(labels::kMain))
    place_over_main(window, *main);
  else
    window.center();
}

// The mini window is kept above every other window: one the user asks for while it is up comes
// above it, until it is hidden again.
void come_above_mini(platform::App& app, std::string_view label, platform::Window& window) {
  if (label == labels::kMini) return;
  if (auto mini = app.get_window(labels::kMini); mini && mini->is_visible())
    window.keep_above_until_hidden();
}

}  // namespace

std::shared_ptr<platform::Window> get_window(platform::App& app, std::string_view label) {
  std::shared_ptr<platform::Window> window;
  // Writing to the local through a reference works because on_main returns only after the lambda
  // has run.
  on_main(app, [&] { window = app.get_window(label); });
  return window;
}

void show_window(platform::App& app, std::string_view label, bool focus) {
  on_main(app, [&] {
    if (auto window = app.get_window(label)) {
      window->show();
      if (focus) {
        window->unminimize();
        window->set_focus();
      }
    }
    if (label == labels::kMain)
      if (auto main = app.get_window(labels::kMain)) main->set_skip_taskbar(false);
  });
}

void hide_window(platform::App& app, std::string_view label) {
  on_main(app, [&] {
    auto window = app.get_window(label);
    if (!window) return;
    window->hide();
    if (label == labels::kMain) window->set_skip_taskbar(true);
  });
}

void minimize_window(platform::App& app, std::string_view label) {
  on_main(app, [&] {
    auto window = app.get_window(label);
    if (!window) return;
    // hide_window takes "main" off the taskbar; minimised in that state, it would have no button
    // to bring it back.
    if (label == labels::kMain) window->set_skip_taskbar(false);
    window->minimize();
  });
}

void show_window_centered(platform::App& app, std::string_view label) {
  on_main(app, [&] {
    auto window = app.get_window(label);
    if (!window) return;
    // Done before the visibility check, so that a window already on screen also rises above the
    // mini window instead of only taking the focus.
    come_above_mini(app, label, *window);
    if (window->is_visible()) {
      window->set_focus();
      return;
    }
    // Placed while still hidden, so that it does not appear at its old position and then jump.
    place_centered(app, *window);
    window->show();
    window->set_focus();
    window->focus_page();
    window->hide_menu();
  });
}

void show_mini(platform::App& app, const std::string& text) {
  on_main(app, [&] {
    auto mini = app.get_window(labels::kMini);
    if (!mini) return;
    using json = nlohmann::json;
    // The payload is one quoted JSON string. With the default handler dump() throws on invalid
    // UTF-8; `replace` puts U+FFFD in place of the bad bytes.
    app.emit_to(labels::kMini, "onTranslationReady",
                json(text).dump(-1, ' ', false, json::error_handler_t::replace));
    mini->center();
    mini->set_always_on_top(true);
    mini->set_focus();
    mini->show();
  });
}

void close_window(platform::App& app, std::string_view label) {
  // The label is copied because the view may point to text that is gone when the queue reaches
  // this.
  app.run_on_main([&app, label = std::string(label)] {
    if (auto window = app.get_window(label)) window->close();
  });
}

void close_popup_window(platform::App& app) {
  destroy_later(app, labels::kPopup);
}

AuxAction aux_window_action(std::string_view label, std::span<const std::string> keep) {
  // `keep` is checked first, so a caller can spare even "popup", "original" or "translate".
  if (std::find(keep.begin(), keep.end(), label) != keep.end()) return AuxAction::Keep;
  if (label == labels::kMain || label == labels::kWelcome) return AuxAction::Keep;
  if (label == labels::kPopup || label == labels::kOriginal || label == labels::kTranslate)
    return AuxAction::Destroy;
  return AuxAction::Hide;
}

void close_aux_windows_except(platform::App& app, std::span<const std::string> keep) {
  on_main(app, [&] {
    // The labels first: destroying while walking the window list is not safe.
    for (const auto& label : app.window_labels()) {
      switch (aux_window_action(label, keep)) {
        case AuxAction::Keep:
          break;
        case AuxAction::Destroy:
          destroy_later(app, label);
          break;
        case AuxAction::Hide:
          if (auto window = app.get_window(label)) window->hide();
          break;
      }
    }
  });
}

void close_aux_windows(platform::App& app) {
  close_aux_windows_except(app, {});
}

std::optional<platform::Position> centre_over(platform::Position main_position,
                                              platform::Size main_size, double scale,
                                              platform::Size window) {
  // isnormal rejects zero, subnormals, infinities and NaN; the second test rejects negative
  // scales.
  if (!std::isnormal(scale) || scale < 0) return std::nullopt;
  const double s = scale;
  // Example at scale 2: main at (200, 100) sized 1600 x 1200, window 800 x 600. x = 800 * 0.5 +
  // 100 - 400 * 0.5 = 300 and y = 600 * 0.5 + 50 - 300 * 0.5 = 200.
  return platform::Position{
      (main_size.width / s) * 0.5 + main_position.x / s - (window.width / s) * 0.5,
      (main_size.height / s) * 0.5 + main_position.y / s - (window.height / s) * 0.5};
}

}  // namespace app
