#pragma once
// Pixels as a display holds them: rows of a given stride in one of the display's layouts, read as
// 8-bit RGBA one row at a time, so that a whole screen need not be copied to be encoded.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct PixelLayout {
  int bits_per_pixel = 32;  // 8, 16, 24 or 32
  bool msb_first = false;   // byte order of a pixel's value in memory
  std::uint32_t red_mask = 0xff0000;
  std::uint32_t green_mask = 0x00ff00;
  std::uint32_t blue_mask = 0x0000ff;
};

// R, G, B, A bytes in memory (the layout of platform::Image); alpha is read as 255 all the same.
inline constexpr PixelLayout kRgbaBytes{32, false, 0x0000ff, 0x00ff00, 0xff0000};

// `height` rows of `stride` bytes; whoever hands them out says how long they stay valid.
struct PixelRows {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout;
};

// Whether the rows can be read: a layout this code knows (8, 16, 24 or 32 bits with contiguous
// masks) and rows long enough for the width.
bool readable(const PixelRows& rows);

// Row `y` as width RGBA pixels, alpha 255, at `out` (room for width * 4 bytes). Only for rows
// that are readable.
void row_to_rgba(const PixelRows& rows, std::uint32_t y, std::uint8_t* out);

// All rows appended to `out` as RGBA; false (and nothing appended) when they are not readable.
bool append_rgba(const PixelRows& rows, std::string& out);

}  // namespace platform
