#pragma once
// The capture itself: the selected area of one monitor as a PNG data URL for the service page in
// "main", which comes back to the front.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture/capture_args.hpp"
#include "platform/app.hpp"
#include "platform/screen_grab.hpp"

namespace app {

// Closes the overlay, takes "main" out of full screen, cuts `area` (logical pixels of the capture
// window, from its monitor's top-left corner) of the monitor named `monitor` from the picture
// that the overlay showed (grabs the screen when there is none), shows and
// focuses "main" and sends it "onScreenCaptured" with the data URL. Without a main window it
// ends after closing the overlay. When no picture can be made (no such monitor or screen, a grab
// or an encoding that fails) the URL is "data:image/png;base64," alone, and main is shown all
// the same. Main thread; uses the app's own screen grab.
void capture(platform::App& app, const Area& area, const std::string& monitor);
// The steps the command has done, told as each ends ("withdrawn", "cut", "encoded", "url",
// "sent"), for a benchmark to time them.
using CaptureStepMark = std::function<void(std::string_view step)>;
void capture(platform::App& app, const Area& area, const std::string& monitor,
             platform::ScreenGrab* grab, const CaptureStepMark& mark = {});

// Whether `caller` may send `capture`: only the page of a capture window, from the program's own
// origin. Any other page that could send it would take pictures of the user's screen unseen.
bool may_send_capture(const platform::Caller& caller);

// The pixels of `area` of the monitor named `monitor`, valid until the grab's next grab or
// release; none when there are none to have.
std::optional<platform::PixelRows> capture_rows(std::span<const platform::Monitor> monitors,
                                                platform::ScreenGrab* grab, const Area& area,
                                                const std::string& monitor);

}  // namespace app
