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

std::optional<PixelRows> cut(const ScreenPicture& picture, const GrabArea& area) {
  const PixelRows& all = picture.rows();
  const GrabScreen& screen = picture.screen();
  // Cut to what the picture holds, which may be less than the screen it shows.
  GrabScreen held = screen;
  held.width = std::min(screen.width, all.width);
  held.height = std::min(screen.height, all.height);
  const auto r = grab_rectangle(held, area);
  if (!r) return std::nullopt;
  const auto bytes_per_pixel = static_cast<std::size_t>(all.layout.bits_per_pixel / 8);
  PixelRows part = all;
  part.data = all.data + static_cast<std::size_t>(r->y - screen.y) * all.stride +
              static_cast<std::size_t>(r->x - screen.x) * bytes_per_pixel;
  part.width = static_cast<std::uint32_t>(r->width);
  part.height = static_cast<std::uint32_t>(r->height);
  return part;
}

}  // namespace platform
