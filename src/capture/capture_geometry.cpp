// Capture geometry: window placement per monitor and the conversion of a selection to pixels.
#include "capture/capture_geometry.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace app {
namespace {

// Cut toward zero, then clamped; a value that is not a number gives 0. Every double-to-integer
// conversion goes through here: a value out of range would be undefined behaviour.
template <class Int>
Int saturate(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (t <= lo) return std::numeric_limits<Int>::min();
  if (t >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(t);
}

}  // namespace

CaptureWindowGeometry capture_window_geometry(const platform::Monitor& monitor) {
  const double s = monitor.scale;
  const auto side = [s](int physical) {
    return static_cast<double>(saturate<std::uint32_t>(physical / s));
  };
  return {{side(monitor.width), side(monitor.height)}, {monitor.x / s, monitor.y / s}};
}

platform::GrabArea scale_area(const Area& area, double scale) {
  return {saturate<std::int32_t>(area.x * scale), saturate<std::int32_t>(area.y * scale),
          saturate<std::uint32_t>(area.width * scale),
          saturate<std::uint32_t>(area.height * scale)};
}

std::optional<platform::Monitor> find_monitor(std::span<const platform::Monitor> monitors,
                                              std::string_view name) {
  // A monitor without a name has the empty name here; the empty name never matches.
  if (name.empty()) return std::nullopt;
  for (const auto& m : monitors)
    if (m.name == name) return m;
  return std::nullopt;
}

std::optional<platform::GrabScreen> screen_at(std::span<const platform::GrabScreen> screens,
                                              const platform::Monitor& monitor) {
  for (const auto& s : screens)
    if (s.x == monitor.x && s.y == monitor.y) return s;
  return std::nullopt;
}

platform::GrabArea grab_area_for(const Area& area, const platform::Monitor& monitor,
                                 const platform::GrabScreen& screen) {
  if (screen.scale == 1.0f) return scale_area(area, monitor.scale);
  return {area.x, area.y, area.width, area.height};
}

}  // namespace app
