// The popup and licence windows and the two commands that toggle them.
#include "main/windows/popup_window.hpp"

#include <algorithm>
#include <cmath>

#include "main/endpoints.hpp"
#include "platform/origin.hpp"
#include "platform/url.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

// X11 keeps window sizes in 16 bits.
constexpr double kLargestExtent = 32767;

// The logical size of the monitor that the popup will most likely appear on: the main window's,
// else the primary one.
platform::Size monitor_limit(platform::App& app) {
  std::optional<platform::Monitor> monitor;
  if (auto main = app.get_window(labels::kMain)) monitor = main->current_monitor();
  if (!monitor) monitor = app.primary_monitor();
  if (!monitor || !(monitor->scale > 0) || monitor->width <= 0 || monitor->height <= 0)
    return {kLargestExtent, kLargestExtent};
  return {std::min(monitor->width / monitor->scale, kLargestExtent),
          std::min(monitor->height / monitor->scale, kLargestExtent)};
}

platform::WindowOptions popup_base(std::string page) {
  platform::WindowOptions o;
  o.label = std::string(labels::kPopup);
  o.url = std::move(page);
  o.minimizable = false;
  o.maximizable = false;
  o.skip_taskbar = true;
  // The caller's title and script are for the page it chose: a document of another origin would
  // run under them and read what the script left.
  o.stay_on_origin = true;
  o.visible = true;
  o.focus = true;
  return o;
}

// Built after the command has returned. A popup that came into being meanwhile stays, and this
// one is not built.
void build_later(platform::App& app, platform::WindowOptions options) {
  app.run_on_main([&app, options = std::move(options)]() mutable {
    const auto limit = monitor_limit(app);
    options.width = fit_extent(options.width, limit.width);
    options.height = fit_extent(options.height, limit.height);
    if (!app.create_window(options)) return;
    if (auto popup = app.get_window(labels::kPopup)) popup->hide_menu();
  });
}

// A popup of either kind is there: close it instead of opening one.
bool closed_existing(platform::App& app) {
  if (!get_window(app, labels::kPopup)) return false;
  close_popup_window(app);
  return true;
}

}  // namespace

std::string license_page(std::string_view os) {
  return os == "mac" ? "/mac_1.2.1.html" : "/win_1.2.1.html";
}

std::optional<std::string> popup_page(std::string_view url, std::string_view web_origin) {
  if (url.empty()) return std::string(kBlankPage);
  // A query or a fragment ends the host name; anything else but a path would run on into it
  // ("@elsewhere", ".elsewhere").
  const bool path = url[0] == '/' && !(url.size() > 1 && (url[1] == '/' || url[1] == '\\'));
  if (!path && url[0] != '?' && url[0] != '#') return std::nullopt;
  const auto joined = platform::Url::parse(std::string(web_origin) + std::string(url));
  if (!joined) return std::nullopt;
  std::string page = joined->href();
  const auto here = platform::origin_of_url(page);
  const auto home = platform::origin_of_url(web_origin);
  if (!here || !home || !platform::same_origin(*here, *home)) return std::nullopt;
  return page;
}

std::string popup_start_script(std::string_view script) {
  std::string wrapped = "window.onload = function() {\n          ";
  wrapped += script;
  wrapped += "\n        }\n      ";
  return wrapped;
}

double fit_extent(double asked, double limit) {
  if (std::isnan(asked)) return limit;
  return std::clamp(asked, 1.0, std::max(limit, 1.0));
}

platform::WindowOptions license_window_options(std::string page) {
  platform::WindowOptions o = popup_base(std::move(page));
  o.title = "";
  o.width = 800;
  o.height = 600;
  return o;
}

platform::WindowOptions popup_window_options(std::string page, std::string_view script,
                                             std::string title, double width, double height) {
  platform::WindowOptions o = popup_base(std::move(page));
  o.title = std::move(title);
  o.width = width;
  o.height = height;
  o.init_scripts = {popup_start_script(script)};
  return o;
}

void license_open(platform::App& app, std::string_view os) {
  if (closed_existing(app)) return;
  build_later(app, license_window_options(license_page(os)));
}

void window_open(platform::App& app, std::string_view url, std::string title, double width,
                 double height, std::string_view script) {
  if (closed_existing(app)) return;
  auto page = popup_page(url, web_server_url());
  if (!page) return;
  build_later(app, popup_window_options(std::move(*page), script, std::move(title), width, height));
}

}  // namespace app
