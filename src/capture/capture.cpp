// The capture command's steps, in the order the user sees them: overlay gone, picture taken,
// main back with the picture.
#include "capture/capture.hpp"

#include "capture/capture_geometry.hpp"
#include "capture/capture_windows.hpp"
#include "capture/data_url.hpp"
#include "main/windows/error_dialog.hpp"
#include "platform/origin.hpp"
#include "platform/png.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

bool may_send_capture(const platform::Caller& caller) {
  return is_capture_label(caller.label) && caller.origin == platform::kLocalOrigin;
}

namespace {

// The screen of the picture the overlay showed on `monitor`: known since the overlay opened, so the
// display is not asked again. Read afresh only where no picture shows it.
std::optional<platform::GrabScreen> grabbed_screen(platform::ScreenGrab& grab,
                                                   const platform::Monitor& monitor) {
  std::vector<platform::GrabScreen> pictured;
  for (const auto& picture : grab.pictures()) pictured.push_back(picture->screen());
  if (auto screen = screen_at(pictured, monitor)) return screen;
  return screen_at(grab.screens(), monitor);
}

}  // namespace

std::optional<platform::PixelRows> capture_rows(std::span<const platform::Monitor> monitors,
                                                platform::ScreenGrab* grab, const Area& area,
                                                const std::string& monitor) {
  if (!grab) return std::nullopt;
  const auto found = find_monitor(monitors, monitor);
  if (!found) return std::nullopt;
  const auto screen = grabbed_screen(*grab, *found);
  if (!screen) return std::nullopt;
  auto grabbed = grab->grab(*screen, grab_area_for(area, *found, *screen));
  auto* rows = std::get_if<platform::PixelRows>(&grabbed);
  if (!rows) return std::nullopt;
  return *rows;
}

void capture(platform::App& app, const Area& area, const std::string& monitor,
             platform::ScreenGrab* grab, const CaptureStepMark& mark) {
  const auto step = [&mark](std::string_view name) {
    if (mark) mark(name);
  };
  // One step on the main thread: no other command sees the overlay half gone.
  app.run_on_main_sync([&] {
    // The area is cut from the picture that the overlay showed. Only without one is the screen
    // read now, once the overlay is off it. Destroyed once the picture is on its way, which it
    // need not wait for.
    withdraw_capture_windows(app, !grab || grab->pictures().empty());
    step("withdrawn");
    if (auto main = app.get_window(labels::kMain)) {
      if (main->is_fullscreen()) main->set_fullscreen(false);
      const auto rows = capture_rows(app.monitors(), grab, area, monitor);
      step("cut");
      const std::string png = rows ? platform::encode_png(*rows).value_or("") : "";
      step("encoded");
      const std::string url = png_data_url_json(png);
      step("url");
      if (grab) grab->release();
      main_back_after_capture();
      show_window(app, labels::kMain, true);
      if (app.emit_to(labels::kMain, "onScreenCaptured", url) == platform::EmitResult::TooLarge)
        show_capture_not_sent(app);
      step("sent");
    } else if (grab) {
      grab->release();
    }
    destroy_capture_windows(app);
  });
}

void capture(platform::App& app, const Area& area, const std::string& monitor) {
  platform::ScreenGrab* grab = nullptr;
  app.run_on_main_sync([&] { grab = app.screen_grab(); });
  capture(app, area, monitor, grab);
}

}  // namespace app
