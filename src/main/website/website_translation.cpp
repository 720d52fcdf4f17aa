// The commands that open, place, drive and close the website-translation windows, and the
// arguments of the scripts they run in "translate".
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "main/website/website_windows.hpp"
#include "platform/threads.hpp"
#include "utils/program_files.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

using json = nlohmann::json;

// Where a new window goes relative to the page's position, and where a moved one goes.
constexpr double kCreateOffsetX = 8;
constexpr double kCreateOffsetY = 50;
// For the same position a moved window lands 1 further right and 2 further down than a new one:
// 100, 100 becomes 109, 152 here and 108, 150 at creation.
constexpr double kResizeOffsetX = 1 + 8;
constexpr double kResizeOffsetY = 52;
constexpr double kResizeWidthCorrection = -2;
constexpr auto kResizePause = std::chrono::milliseconds(1);

// Text that is not valid UTF-8 cannot be serialised; its bad bytes become U+FFFD.
json text_value(const std::string& text) {
  // Dumping with replacement and parsing the result gives a string that is valid UTF-8, so the
  // strict dump of the whole argument object does not throw on it.
  return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

std::optional<ResizePlan> resize_plan(const Pos& pos) {
  // A position of exactly 0, 0 means no change at all, whatever the width and height are.
  if (pos.x == 0 && pos.y == 0) return std::nullopt;
  const double x = pos.x + kResizeOffsetX;
  const double y = pos.y + kResizeOffsetY;
  const double width = pos.width + kResizeWidthCorrection;
  ResizePlan plan;
  // One positive side is enough, so the other may be zero or negative: width 0 and height 600 plan
  // -2 by 600, and the resize passes both through fit_size.
  if (width > 0 || pos.height > 0) plan.size = platform::Size{width, pos.height};
  // Likewise -20, 10 plans -11, 62, while -20, -60 plans -11, -8 and so no move.
  if (x > 0 || y > 0) plan.offset = platform::Position{x, y};
  return plan;
}

std::string translator_args(const WebsiteTranslationTranslateArgs& args) {
  return json{{"api", text_value(args.api)},
              {"delay", args.tooltip.delay},
              {"template", text_value(args.tooltip.template_text)},
              {"source", text_value(args.languages.source)},
              {"target", text_value(args.languages.target)}}
      .dump();
}

std::string reload_args(const Languages& languages) {
  return json{{"source", text_value(languages.source)}, {"target", text_value(languages.target)}}
      .dump();
}

void website_translation_create(platform::App& app, const WebsiteTranslationCreateArgs& args) {
  // The original and the translated window have separate marks, so opening one does not hold back
  // the other.
  if (website_window_creating(args.is_original)) return;
  WebsiteWindowRequest request{args.url,
                               args.is_original,
                               args.script,
                               args.position.x + kCreateOffsetX,
                               args.position.y + kCreateOffsetY,
                               args.position.width,
                               args.position.height};
  // Set before the thread starts, so that this write cannot land after one made by the thread.
  set_website_window_creating(args.is_original, true);
  try {
    // The request is moved into the thread because the caller's args may be gone by the time it
    // runs; app is held by reference and must outlive the detached thread.
    platform::start_thread([&app, request = std::move(request)] {
      open_website_translation_window(app, request);
    }).detach();
  } catch (const std::system_error&) {
    // No thread was started to open the window, and a mark left set would make later creates
    // return early until a destroy clears it.
    set_website_window_creating(args.is_original, false);
  }
}

void website_translation_resize(platform::App& app, bool is_original, const Pos& pos) {
  std::this_thread::sleep_for(kResizePause);
  auto plan = resize_plan(pos);
  if (!plan) return;
  auto main = app.get_window(labels::kMain);
  if (!main) return;
  // Offsets count from the main window's corner in logical units: a corner at 200, 100 and a
  // position of 100, 100 put the window at 309, 252, if the fitting leaves the numbers unchanged.
  auto corner = logical_corner(main->outer_position(), main->scale_factor());
  if (!corner) return;
  auto window = app.get_window(is_original ? labels::kOriginal : labels::kTranslate);
  if (!window) return;
  if (plan->size) window->set_size({fit_size(plan->size->width), fit_size(plan->size->height)});
  if (plan->offset)
    window->set_position({fit_coordinate(corner->x + fit_coordinate(plan->offset->x)),
                          fit_coordinate(corner->y + fit_coordinate(plan->offset->y))});
}

void website_translation_translate(platform::App& app,
                                   const WebsiteTranslationTranslateArgs& args) {
  // The script arguments are built only when the window exists; otherwise the request is dropped.
  if (auto translate = app.get_window(labels::kTranslate))
    translate->run_script(utils::program_script("website_translator.js"), translator_args(args));
}

void website_translation_reload(platform::App& app, const Languages& languages) {
  if (auto translate = app.get_window(labels::kTranslate))
    translate->run_script(utils::program_script("website_reload.js"), reload_args(languages));
}

void website_translation_destroy(platform::App& app) {
  close_aux_windows(app);
  // Both marks are cleared even if no window was open, so the next create can go ahead.
  set_website_window_creating(true, false);
  set_website_window_creating(false, false);
}

}  // namespace app
