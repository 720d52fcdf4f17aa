#pragma once
// Website translation beside the main window: the windows "original" (the site as it is) and
// "translate" (the site with the service's page translator), owned by "main" and placed from its
// corner; their scripts and page-load handlers; the translated page's scrolling applied to the
// original; and the commands that open, place, drive and close them.
#include <optional>
#include <string>
#include <string_view>

#include "main/website/website_args.hpp"
#include "platform/app.hpp"
#include "window_labels.hpp"

namespace app {

// What the create command hands to the building thread. x and y are relative to the main
// window's outer corner and already carry the command's offsets; all in logical pixels.
struct WebsiteWindowRequest {
  std::string url;
  bool is_original = false;
  std::string script;  // the start-up script of "translate"
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The creating flag of "original" (true) or "translate" (false): set while a build is asked for,
// so a second request for the same window is ignored. Each flag has its own lock.
bool website_window_creating(bool is_original);
void set_website_window_creating(bool is_original, bool creating);

// The page a website window may open: an absolute http or https address, as parsed. None for any
// other text (file:, data:, javascript:, the local pages' scheme, relative text).
std::optional<std::string> website_page_url(std::string_view url);

// The main window's outer corner in logical pixels; none when the scale is not a positive finite
// number.
std::optional<platform::Position> logical_corner(platform::Position physical, double scale);

// Coordinates and sizes as the toolkit can take them: finite, within X11's 16 bits; a size at
// least 1. A value that is not a number gives 0 (coordinate) or 1 (size).
double fit_coordinate(double value);
double fit_size(double value);

platform::WindowOptions website_window_options(const WebsiteWindowRequest& request,
                                               platform::Position corner, std::string page);

// The building thread's body: builds the window unless one with its label exists, and clears the
// request's creating flag whatever happens.
void open_website_translation_window(platform::App& app, const WebsiteWindowRequest& request);

void on_original_page_load(platform::App& app, platform::PageLoadEvent stage,
                           const std::string& url);
void on_translate_page_load(platform::App& app, platform::PageLoadEvent stage,
                            const std::string& url);

// One scroll amount as the original page reads it: the shortest decimal text of the 32-bit value,
// without exponent, "-0" for negative zero, "inf" and "-inf" beyond the range.
std::string scroll_amount_text(float value);
// The arguments of the scroll script for a "scroll" payload; none when the payload does not read.
std::optional<std::string> scroll_script_args(std::string_view payload);
void scroll_original(platform::App& app, std::string_view payload);
// Listener of "scroll", the translated page's scrolling.
void on_scroll_event(platform::App& app, const std::string& payload_json);

// What a resize does with the page's position: the new inner size, and the new outer position
// relative to the main window's logical corner, each only when asked for. None: nothing changes.
struct ResizePlan {
  std::optional<platform::Size> size;
  std::optional<platform::Position> offset;
};
std::optional<ResizePlan> resize_plan(const Pos& pos);

// The JSON arguments of the scripts run in "translate"; every value, the tooltip template among
// them, travels as a JSON text and never becomes part of a script.
std::string translator_args(const WebsiteTranslationTranslateArgs& args);
std::string reload_args(const Languages& languages);

// The commands.
void website_translation_create(platform::App& app, const WebsiteTranslationCreateArgs& args);
void website_translation_resize(platform::App& app, bool is_original, const Pos& pos);
void website_translation_translate(platform::App& app, const WebsiteTranslationTranslateArgs& args);
void website_translation_reload(platform::App& app, const Languages& languages);
void website_translation_destroy(platform::App& app);

}  // namespace app
