// The PNG encoder: libpng writes the file's chunks; the image data is filtered and deflated here,
// in bands of rows on a few threads at once, since deflating a screen is most of the time a
// capture takes. Each band is a raw deflate stream of its own that ends on a byte boundary (a
// sync flush, the last one a finish), so that the bands one after another, behind the zlib
// header and before the Adler-32 of all the data, are one zlib stream, as PNG wants it.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/png.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

// The fastest level, and the "up" filter alone: about four times faster than libpng's default
// (level 6, every filter tried per row) on screen contents, for files about a third larger.
constexpr int kLevel = Z_BEST_SPEED;
constexpr std::uint8_t kFilterUp = 2;
// Bands below this many rows are not worth a thread of their own.
constexpr std::uint32_t kMinBandRows = 64;
constexpr unsigned kMaxBands = 4;

// One band of rows, deflated, with what the zlib trailer needs of it.
struct Band {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  // Left uninitialised: only the part that is written is ever touched.
  std::unique_ptr<std::uint8_t[]> out;
  std::size_t out_size = 0;
  uLong adler = 0;
  uLong length = 0;  // bytes before deflating: a filter byte and the row, for each row
  bool ok = false;
};

// Whether rows are taken as they are or converted to RGBA first.
struct Source {
  const PixelRows* rows;
  bool as_is;
};

const std::uint8_t* rgba_row(const Source& s, std::uint32_t y, std::vector<std::uint8_t>& buffer) {
  if (s.as_is) return s.rows->data + static_cast<std::size_t>(y) * s.rows->stride;
  row_to_rgba(*s.rows, y, buffer.data());
  return buffer.data();
}

// Filters and deflates rows [first, end); the last band finishes the stream.
void deflate_band(const Source& s, Band& band, bool last) {
  const std::size_t row_bytes = static_cast<std::size_t>(s.rows->width) * 4;
  std::vector<std::uint8_t> current(row_bytes), previous(row_bytes, 0), filtered(row_bytes + 1);
  if (band.first > 0) {
    const std::uint8_t* above = rgba_row(s, band.first - 1, current);
    std::copy(above, above + row_bytes, previous.begin());
  }
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  // The bound covers the finish; a sync flush adds at most a few bytes more.
  const std::size_t room = deflateBound(&z, (row_bytes + 1) * (band.end - band.first)) + 16;
  band.out.reset(new std::uint8_t[room]);
  z.next_out = band.out.get();
  z.avail_out = static_cast<uInt>(room);
  band.adler = adler32(0, nullptr, 0);
  int status = Z_OK;
  for (std::uint32_t y = band.first; y < band.end && status == Z_OK; ++y) {
    const std::uint8_t* row = rgba_row(s, y, current);
    filtered[0] = kFilterUp;
    for (std::size_t i = 0; i < row_bytes; ++i)
      filtered[i + 1] = static_cast<std::uint8_t>(row[i] - previous[i]);
    std::copy(row, row + row_bytes, previous.begin());
    band.adler = adler32(band.adler, filtered.data(), static_cast<uInt>(filtered.size()));
    band.length += filtered.size();
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    const int flush = y + 1 < band.end ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    status = deflate(&z, flush);
    // Everything taken in, with room left: otherwise the bound did not hold.
    if (z.avail_in != 0 || z.avail_out == 0) status = Z_BUF_ERROR;
  }
  band.ok = last ? status == Z_STREAM_END : status == Z_OK;
  band.out_size = room - z.avail_out;
  deflateEnd(&z);
}

// Deflates every band, all but the first on threads of their own; a thread that cannot be had
// leaves its band to this one.
bool deflate_bands(const Source& s, std::vector<Band>& bands) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> here{0};
  for (std::size_t i = 1; i < bands.size(); ++i) {
    try {
      threads.push_back(platform::start_thread(
          [&s, &band = bands[i], last = i + 1 == bands.size()] { deflate_band(s, band, last); }));
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  for (std::size_t i : here) deflate_band(s, bands[i], i + 1 == bands.size());
  for (auto& t : threads) t.join();
  return std::all_of(bands.begin(), bands.end(), [](const Band& b) { return b.ok; });
}

std::vector<Band> split(std::uint32_t height) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint32_t count =
      std::clamp<std::uint32_t>(height / kMinBandRows, 1, std::min(cores, kMaxBands));
  std::vector<Band> bands(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    bands[i].first = static_cast<std::uint32_t>(static_cast<std::uint64_t>(height) * i / count);
    bands[i].end = static_cast<std::uint32_t>(static_cast<std::uint64_t>(height) * (i + 1) / count);
  }
  return bands;
}

// libpng owns its two structures; this frees them whichever way writing ends.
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

constexpr png_byte kIdat[5] = "IDAT";
constexpr png_byte kIend[5] = "IEND";

// The file around the deflated bands: signature and header, the image data as IDAT chunks (the
// zlib header, one per band, the Adler-32), the end. Between setjmp and the
// end only values that need no destructor are made: an error in libpng jumps back here.
bool write_file(const Writer& w, const PixelRows& rows, const std::vector<Band>& bands,
                const std::uint8_t* trailer, std::string* out) {
  png_structp png = w.png();
  png_infop info = w.info();
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append, no_flush);
  png_set_IHDR(png, info, rows.width, rows.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // The zlib header: deflate, a 32 KiB window, the fastest level.
  static constexpr png_byte kZlibHeader[2] = {0x78, 0x01};
  png_write_chunk(png, kIdat, kZlibHeader, sizeof kZlibHeader);
  for (const auto& band : bands) png_write_chunk(png, kIdat, band.out.get(), band.out_size);
  png_write_chunk(png, kIdat, trailer, 4);
  png_write_chunk(png, kIend, nullptr, 0);
  return true;
}

std::optional<std::string> encode(const PixelRows& rows, bool as_is) {
  // PNG's own limit is 2^31 - 1 on each side; zlib counts a band's bytes in 32 bits.
  if (rows.width == 0 || rows.height == 0 || rows.width > 0x3fffffff || !readable(rows))
    return std::nullopt;
  const Source source{&rows, as_is};
  std::vector<Band> bands = split(rows.height);
  if (!deflate_bands(source, bands)) return std::nullopt;
  uLong adler = bands.front().adler;
  for (std::size_t i = 1; i < bands.size(); ++i)
    adler = adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].length));
  const std::uint8_t trailer[4] = {
      static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
      static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  Writer writer;
  if (!writer.ready()) return std::nullopt;
  std::string out;
  std::size_t size = 64;
  for (const auto& b : bands) size += b.out_size + 12;
  out.reserve(size);
  if (!write_file(writer, rows, bands, trailer, &out)) return std::nullopt;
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
