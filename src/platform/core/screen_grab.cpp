// Which pixels of the virtual desktop a grab of a screen's area reads.
#include "platform/screen_grab.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

std::optional<GrabRect> grab_rectangle(const GrabScreen& screen, const GrabArea& area) {
  const double s = screen.scale;
  if (!std::isfinite(s) || s <= 0) return std::nullopt;
  // In 64-bit floating point: x + width may lie beyond the 32-bit range.
  const double left = std::floor(area.x * s);
  const double top = std::floor(area.y * s);
  const double right = std::ceil((static_cast<double>(area.x) + area.width) * s);
  const double bottom = std::ceil((static_cast<double>(area.y) + area.height) * s);
  const double clipped_left = std::max(left, 0.0);
  const double clipped_top = std::max(top, 0.0);
  const double clipped_right = std::min(right, static_cast<double>(screen.width));
  const double clipped_bottom = std::min(bottom, static_cast<double>(screen.height));
  if (clipped_right <= clipped_left || clipped_bottom <= clipped_top) return std::nullopt;
  return GrabRect{screen.x + static_cast<std::int64_t>(clipped_left),
                  screen.y + static_cast<std::int64_t>(clipped_top),
                  static_cast<std::int64_t>(clipped_right - clipped_left),
                  static_cast<std::int64_t>(clipped_bottom - clipped_top)};
}

}  // namespace platform
