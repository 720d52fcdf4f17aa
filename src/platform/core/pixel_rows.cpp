// Display pixels to RGBA: one fast loop for the usual 32-bit layout, masks for every other one.
#include "platform/pixel_rows.hpp"

#include <bit>

namespace platform {
namespace {

bool same(const PixelLayout& a, const PixelLayout& b) {
  return a.bits_per_pixel == b.bits_per_pixel && a.msb_first == b.msb_first &&
         a.red_mask == b.red_mask && a.green_mask == b.green_mask && a.blue_mask == b.blue_mask;
}

// The common 24-bit colour in 32 bits: B, G, R, unused in memory.
constexpr PixelLayout kBgrx{32, false, 0xff0000, 0x00ff00, 0x0000ff};

// One channel of a pixel value scaled to 0..255.
struct Channel {
  std::uint32_t mask;
  int shift;
  std::uint32_t max;
  // For the mask 0x00ff00 the shift is 8 and max is 255. A zero mask is kept apart because
  // countr_zero gives 32 for it, and shifting a 32-bit value that far is undefined.
  explicit Channel(std::uint32_t m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), max(m ? m >> std::countr_zero(m) : 0) {}
  // Contiguous low bits plus one share no bit with the original: 0xff & 0x100 is 0. A mask with a
  // gap, such as 0b101, gives 5 & 6 = 4 and is refused.
  bool usable() const { return max != 0 && ((max + 1) & max) == 0; }  // contiguous bits
  std::uint8_t value(std::uint32_t pixel) const {
    // Adding max / 2 rounds to the nearest: 16 in a 5-bit channel gives (4080 + 15) / 31 = 132,
    // where plain division gives 131. A max of 0 would divide by zero, so usable() has to hold
    // first.
    return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255u + max / 2) / max);
  }
};

std::uint32_t read_pixel(const std::uint8_t* p, int bytes, bool msb_first) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    // Takes the most significant byte first: the bytes 34 12 in hex read as 0x1234 when the last
    // byte is the highest.
    const int at = msb_first ? i : bytes - 1 - i;
    v = (v << 8) | p[at];
  }
  return v;
}

}  // namespace

bool readable(const PixelRows& rows) {
  const int bpp = rows.layout.bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // Computed in 64 bits, so a huge width cannot wrap round and pass as a short row.
  if (static_cast<std::uint64_t>(rows.width) * (bpp / 8) > rows.stride) return false;
  if (rows.height > 0 && !rows.data) return false;
  return Channel(rows.layout.red_mask).usable() && Channel(rows.layout.green_mask).usable() &&
         Channel(rows.layout.blue_mask).usable();
}

// Checks nothing itself: readable() must have accepted the rows, y must be below the height, and
// out needs room for width * 4 bytes.
void row_to_rgba(const PixelRows& rows, std::uint32_t y, std::uint8_t* out) {
  const std::uint8_t* in = rows.data + static_cast<std::size_t>(y) * rows.stride;
  const std::uint32_t width = rows.width;
  if (same(rows.layout, kBgrx)) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 0xff;
    }
    return;
  }
  if (same(rows.layout, kRgbaBytes)) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      // The fourth byte of the source is not copied, so the result is opaque whatever it held.
      out[3] = 0xff;
    }
    return;
  }
  const Channel red(rows.layout.red_mask), green(rows.layout.green_mask),
      blue(rows.layout.blue_mask);
  const int bytes = rows.layout.bits_per_pixel / 8;
  for (std::uint32_t x = 0; x < width; ++x, in += bytes, out += 4) {
    const std::uint32_t pixel = read_pixel(in, bytes, rows.layout.msb_first);
    out[0] = red.value(pixel);
    out[1] = green.value(pixel);
    out[2] = blue.value(pixel);
    out[3] = 0xff;
  }
}

bool append_rgba(const PixelRows& rows, std::string& out) {
  // Tested before the resize, so a refusal leaves out as it was.
  if (!readable(rows)) return false;
  const std::size_t start = out.size();
  const std::size_t row_bytes = static_cast<std::size_t>(rows.width) * 4;
  out.resize(start + row_bytes * rows.height);
  // Taken after the resize, which may move the text's storage.
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + start);
  for (std::uint32_t y = 0; y < rows.height; ++y) row_to_rgba(rows, y, dst + y * row_bytes);
  return true;
}

}  // namespace platform
