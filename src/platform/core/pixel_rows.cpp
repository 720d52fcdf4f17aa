// Display pixels to RGBA: one fast loop for the usual 32-bit layout, masks for every other one.
#include "platform/core/pixel_rows.hpp"

#include <bit>

namespace platform {
namespace {

// The common 24-bit colour in 32 bits: B, G, R, unused in memory.
bool is_bgrx(const PixelLayout& l) {
  return l.bits_per_pixel == 32 && !l.msb_first && l.red_mask == 0xff0000 &&
         l.green_mask == 0x00ff00 && l.blue_mask == 0x0000ff;
}

void bgrx_rows(const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
               std::uint32_t height, std::uint8_t* out) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rows + y * stride;
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 0xff;
    }
  }
}

// One channel of a pixel value scaled to 0..255.
struct Channel {
  std::uint32_t mask;
  int shift;
  std::uint32_t max;
  explicit Channel(std::uint32_t m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), max(m ? m >> std::countr_zero(m) : 0) {}
  bool usable() const { return max != 0 && ((max + 1) & max) == 0; }  // contiguous bits
  std::uint8_t value(std::uint32_t pixel) const {
    return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255u + max / 2) / max);
  }
};

std::uint32_t read_pixel(const std::uint8_t* p, int bytes, bool msb_first) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int at = msb_first ? i : bytes - 1 - i;
    v = (v << 8) | p[at];
  }
  return v;
}

}  // namespace

bool append_rgba(const std::uint8_t* rows, std::size_t stride, std::uint32_t width,
                 std::uint32_t height, const PixelLayout& layout, std::string& out) {
  const int bpp = layout.bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  const int bytes = bpp / 8;
  if (static_cast<std::uint64_t>(width) * bytes > stride) return false;
  const Channel red(layout.red_mask), green(layout.green_mask), blue(layout.blue_mask);
  if (!red.usable() || !green.usable() || !blue.usable()) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(width) * height * 4);
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + start);
  if (is_bgrx(layout)) {
    bgrx_rows(rows, stride, width, height, dst);
    return true;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = rows + y * stride;
    for (std::uint32_t x = 0; x < width; ++x, in += bytes, dst += 4) {
      const std::uint32_t pixel = read_pixel(in, bytes, layout.msb_first);
      dst[0] = red.value(pixel);
      dst[1] = green.value(pixel);
      dst[2] = blue.value(pixel);
      dst[3] = 0xff;
    }
  }
  return true;
}

}  // namespace platform
