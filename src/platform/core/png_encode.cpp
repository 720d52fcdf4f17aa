// The PNG encoder (libpng), writing into a string.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "platform/png.hpp"

namespace platform {
namespace {

// libpng owns its two structures; this frees them whichever way encoding ends.
class Writer {
 public:
  Writer() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~Writer() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  bool ready() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  static void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void on_warning(png_structp, png_const_charp) {}
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

void append(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void no_flush(png_structp) {}

// Where the rows come from: as they are (`row_buffer` null), or converted one by one into
// `row_buffer`.
struct Source {
  const PixelRows* rows;
  std::uint8_t* row_buffer;
};

// Everything between setjmp and the end uses only values that need no destructor: an error in
// libpng jumps back here.
bool write(const Writer& w, Source source, std::string* out) {
  png_structp png = w.png();
  png_infop info = w.info();
  if (setjmp(png_jmpbuf(png))) return false;
  const PixelRows& rows = *source.rows;
  png_set_write_fn(png, out, append, no_flush);
  // Level 1 with the "up" filter alone: about four times faster than libpng's default (level 6,
  // every filter tried per row) on screen contents, for files about a third larger.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, rows.width, rows.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < rows.height; ++y) {
    if (source.row_buffer) {
      row_to_rgba(rows, y, source.row_buffer);
      png_write_row(png, source.row_buffer);
    } else {
      png_write_row(png, rows.data + static_cast<std::size_t>(y) * rows.stride);
    }
  }
  png_write_end(png, info);
  return true;
}

std::optional<std::string> encode(const PixelRows& rows, bool as_is) {
  // PNG's own limit is 2^31 - 1 on each side; a screen is far below it.
  if (rows.width == 0 || rows.height == 0 || rows.width > 0x7fffffff || rows.height > 0x7fffffff ||
      !readable(rows))
    return std::nullopt;
  Writer writer;
  if (!writer.ready()) return std::nullopt;
  std::vector<std::uint8_t> row_buffer(as_is ? 0 : static_cast<std::size_t>(rows.width) * 4);
  std::string out;
  out.reserve(static_cast<std::size_t>(rows.width) * rows.height / 2);
  if (!write(writer, {&rows, as_is ? nullptr : row_buffer.data()}, &out)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> encode_png(const PixelRows& rows) {
  return encode(rows, false);
}

std::optional<std::string> encode_png(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  if (image.rgba.size() != stride * static_cast<std::size_t>(image.height)) return std::nullopt;
  const PixelRows rows{reinterpret_cast<const std::uint8_t*>(image.rgba.data()), stride,
                       static_cast<std::uint32_t>(image.width),
                       static_cast<std::uint32_t>(image.height), kRgbaBytes};
  return encode(rows, true);
}

}  // namespace platform
