// Building the two website-translation windows beside the main window, their creating flags, and
// the page-load handlers that report the pages to the main window.
#include "main/website/website_windows.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "events/event_forms.hpp"
#include "platform/url.hpp"
#include "utils/program_files.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

// X11 keeps coordinates and sizes in 16 bits.
constexpr double kLargestCoordinate = 32767;
constexpr double kSmallestCoordinate = -32768;

struct CreatingFlag {
  std::mutex mutex;
  bool set = false;
};

// Both flags are function-local statics, so every thread gets the same pair and the returned
// reference stays good until the process exits. Lock the flag's mutex before touching `set`.
CreatingFlag& creating_flag(bool is_original) {
  static CreatingFlag original;
  static CreatingFlag translate;
  return is_original ? original : translate;
}

// Clears the request's flag when the building thread ends, on every path.
class ClearCreatingOnExit {
 public:
  // Only remembers which flag to clear. Setting it is left to whoever asks for the build, before
  // the building thread starts.
  explicit ClearCreatingOnExit(bool is_original) : is_original_(is_original) {}
  ~ClearCreatingOnExit() { set_website_window_creating(is_original_, false); }
  // A copy would clear the flag a second time when it went away, perhaps while a later build still
  // relies on it.
  ClearCreatingOnExit(const ClearCreatingOnExit&) = delete;
  ClearCreatingOnExit& operator=(const ClearCreatingOnExit&) = delete;

 private:
  bool is_original_;
};

std::string_view label_of(bool is_original) {
  return is_original ? labels::kOriginal : labels::kTranslate;
}

// Main thread.
void build_website_window(platform::App& app, const WebsiteWindowRequest& request) {
  auto main = app.get_window(labels::kMain);
  if (!main) return;
  const std::string_view label = label_of(request.is_original);
  if (app.get_window(label)) return;  // kept as it is: not moved, resized or reloaded
  auto page = website_page_url(request.url);
  // The window's position is in physical pixels and the request's offsets are logical, so the
  // corner is converted before the two are added. At scale 1.5 a corner of (300, 150) becomes
  // (200, 100).
  auto corner = logical_corner(main->outer_position(), main->scale_factor());
  if (!page || !corner) return;
  if (!app.create_window(website_window_options(request, *corner, std::move(*page)))) return;
  if (request.is_original) {
    // The handler outlives this build, so it captures only the app, never the request or the local
    // window handle.
    app.on_page_load(label, [&app](platform::PageLoadEvent stage, const std::string& url) {
      on_original_page_load(app, stage, url);
    });
  } else {
    app.on_page_load(label, [&app](platform::PageLoadEvent stage, const std::string& url) {
      on_translate_page_load(app, stage, url);
    });
  }
}

}  // namespace

bool website_window_creating(bool is_original) {
  auto& flag = creating_flag(is_original);
  std::lock_guard lock(flag.mutex);
  return flag.set;
}

void set_website_window_creating(bool is_original, bool creating) {
  auto& flag = creating_flag(is_original);
  std::lock_guard lock(flag.mutex);
  flag.set = creating;
}

std::optional<std::string> website_page_url(std::string_view url) {
  auto parsed = platform::Url::parse(url);
  // The host check comes on top of the scheme check, so an http address that names no host is
  // turned away too.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || !parsed->has_host())
    return std::nullopt;
  return parsed->href();
}

std::optional<platform::Position> logical_corner(platform::Position physical, double scale) {
  // Dividing by a zero scale would give infinity or NaN, and a negative one would mirror the
  // position.
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  return platform::Position{physical.x / scale, physical.y / scale};
}

double fit_coordinate(double value) {
  // NaN needs its own test because std::clamp compares with `<`, which is false for NaN, and would
  // hand it back unchanged. Infinities need none: they clamp to the nearest limit.
  if (std::isnan(value)) return 0;
  return std::clamp(value, kSmallestCoordinate, kLargestCoordinate);
}

double fit_size(double value) {
  if (std::isnan(value)) return 1;
  // Zero and negative sizes become 1, and 50000 becomes 32767.
  return std::clamp(value, 1.0, kLargestCoordinate);
}

platform::WindowOptions website_window_options(const WebsiteWindowRequest& request,
                                               platform::Position corner, std::string page) {
  platform::WindowOptions o;
  o.label = std::string(label_of(request.is_original));
  o.url = std::move(page);
  o.owner = labels::kMain;
  // The sum is fitted, not its parts: a corner at 32000 with an offset of 1000 gives 33000, which
  // is held at 32767.
  o.x = fit_coordinate(corner.x + request.x);
  o.y = fit_coordinate(corner.y + request.y);
  o.width = fit_size(request.width);
  o.height = fit_size(request.height);
  o.decorations = false;
  // Kept resizable for the toolkit, which holds a fixed-size window at its first size; without a
  // frame the user has nothing to resize it with.
  o.resizable = true;
  o.minimizable = false;
  o.maximizable = false;
  o.closable = false;
  o.focus = false;
  o.visible = true;
  o.skip_taskbar = true;
  // "original" gets the program's own link script, and `request.script` is ignored for it;
  // "translate" runs the script that came with the request.
  o.init_scripts = {request.is_original ? std::string(utils::program_script("website_links.js"))
                                        : request.script};
  return o;
}

void open_website_translation_window(platform::App& app, const WebsiteWindowRequest& request) {
  // Declared before the build so that it is destroyed after it: the flag stays set until the main
  // thread has finished. The synchronous call also keeps `request` alive for the lambda that
  // refers to it.
  ClearCreatingOnExit clear(request.is_original);
  app.run_on_main_sync([&] { build_website_window(app, request); });
}

void on_original_page_load(platform::App& app, platform::PageLoadEvent stage, const std::string&) {
  if (stage != platform::PageLoadEvent::Finished) return;
  // Looked up again on each load, since the window may have been closed since the handler was
  // installed.
  if (auto original = app.get_window(labels::kOriginal))
    original->run_script(utils::program_script("website_address_watch.js"), "{}");
}

void on_translate_page_load(platform::App& app, platform::PageLoadEvent stage,
                            const std::string& url) {
  if (stage != platform::PageLoadEvent::Finished) return;
  if (!app.get_window(labels::kMain)) return;
  app.emit_to(labels::kMain, events::kWebsiteTranslationReady, events::write_text_payload(url));
}

}  // namespace app
