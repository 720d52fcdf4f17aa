#pragma once
// The arithmetic of screen capture: where each capture window goes on its monitor, and which
// pixels a selection on it stands for. Plain values in, plain values out.
#include <optional>
#include <span>
#include <string_view>

#include "capture/capture_args.hpp"
#include "platform/app.hpp"
#include "platform/screen_grab.hpp"

namespace app {

// A capture window's inner size and its top-left corner, in logical pixels.
struct CaptureWindowGeometry {
  platform::Size size;
  platform::Position position;
};

// The window that covers `monitor`: its physical size divided by the monitor's scale, each side
// clamped to 0..4294967295 and cut toward zero, at the monitor's top-left corner (physical
// position over the same scale, since windows are placed in logical pixels).
CaptureWindowGeometry capture_window_geometry(const platform::Monitor& monitor);

// x, y, width and height of `area` times `scale`, in 64-bit floating point, cut toward zero and
// clamped to their fields' ranges; a product that is not a number becomes 0.
platform::GrabArea scale_area(const Area& area, double scale);

// The first monitor whose name is `name`, byte for byte; an empty name matches none.
std::optional<platform::Monitor> find_monitor(std::span<const platform::Monitor> monitors,
                                              std::string_view name);

// The first screen whose top-left corner is the monitor's.
std::optional<platform::GrabScreen> screen_at(std::span<const platform::GrabScreen> screens,
                                              const platform::Monitor& monitor);

// What to ask the facility for: the selection scaled by the monitor's factor where the facility
// works in physical pixels (its own factor exactly 1), else as it is, for the facility to scale.
platform::GrabArea grab_area_for(const Area& area, const platform::Monitor& monitor,
                                 const platform::GrabScreen& screen);

}  // namespace app
