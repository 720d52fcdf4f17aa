#pragma once
// Rows of a display's pixels turned into 8-bit RGBA, whatever the display's pixel layout.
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

// Appends width x height RGBA pixels, alpha 255, read from `height` rows of `stride` bytes. False
// (and nothing appended) for a layout it cannot read or rows too short for the width.
bool append_rgba(const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
                 std::uint32_t height, const PixelLayout& layout, std::string& out);

}  // namespace platform
