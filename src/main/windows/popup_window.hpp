#pragma once
// The one short-lived window "popup": the licence window with the open-source notices, or a page of
// the service's web origin (or an empty local page) under the caller's title, size and script.
// Either command opens one when none exists and closes the one that exists otherwise.
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "window_labels.hpp"

namespace app {

inline constexpr std::string_view kBlankPage = "/blank.html";

// The notice page for the caller's operating-system family: the macOS one for exactly "mac", the
// Windows one for any other text.
std::string license_page(std::string_view os);

// Where a popup for `url` goes: the local blank page for the empty text, else the web origin
// followed by `url`, when that stays on the web origin: `url` begins with one "/" (not "//" nor
// "/\"), a "?" or a "#", and the joined text parses as a URL whose origin is the web origin's.
// None otherwise: nothing opens.
std::optional<std::string> popup_page(std::string_view url, std::string_view web_origin);

// The caller's script, unchanged, as the page's load handler.
std::string popup_start_script(std::string_view script);

// One inner extent of a popup in logical pixels, fitted to the monitor: `asked` within
// [1, limit]; a value that is not a number takes `limit`.
double fit_extent(double asked, double limit);

platform::WindowOptions license_window_options(std::string page);
platform::WindowOptions popup_window_options(std::string page, std::string_view script,
                                             std::string title, double width, double height);

// The commands: each closes an existing popup (of either kind) and stops, else has the window
// built after it has returned.
void license_open(platform::App& app, std::string_view os);
void window_open(platform::App& app, std::string_view url, std::string title, double width,
                 double height, std::string_view script);

}  // namespace app
