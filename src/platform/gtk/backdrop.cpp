// The picture under a window's page: a drawing surface over the picture's own pixels where the
// display's layout is the toolkit's (the usual 24-bit colour in 32 bits), else converted once.
#include "gtk/backdrop.hpp"

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/origin.hpp"

namespace platform::gtk {
namespace {

constexpr char kKey[] = "tarova-backdrop";

// The toolkit's opaque 32-bit pixels: blue, green, red, unused in memory on this kind of host.
bool toolkit_layout(const PixelRows& rows) {
  const PixelLayout& l = rows.layout;
  return std::endian::native == std::endian::little && l.bits_per_pixel == 32 && !l.msb_first &&
         l.red_mask == 0xff0000 && l.green_mask == 0x00ff00 && l.blue_mask == 0x0000ff &&
         rows.stride % 4 == 0;
}

OwnedSurface converted(const PixelRows& rows) {
  OwnedSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(rows.width),
                                                  static_cast<int>(rows.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  unsigned char* out = cairo_image_surface_get_data(surface.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(rows.width) * 4);
  for (std::uint32_t y = 0; y < rows.height; ++y) {
    row_to_rgba(rows, y, rgba.data());
    auto* pixel = reinterpret_cast<std::uint32_t*>(out + y * stride);
    for (std::uint32_t x = 0; x < rows.width; ++x) {
      const std::uint8_t* p = &rgba[x * 4];
      pixel[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Numbers the pictures, so that the engine never takes one picture's image for another's.
std::atomic<std::uint64_t> backdrop_count{0};

// The picture, the surface that paints it (which may point into the picture's pixels, so it goes
// first), and the style sheet that makes it the page's background, with the view's content
// manager that holds it.
struct Backdrop {
  ScreenPicturePtr picture;
  OwnedSurface surface;
  std::string path;
  Owned<WebKitUserContentManager> content;
  OwnedStyleSheet sheet;
  ~Backdrop() {
    if (content && sheet)
      webkit_user_content_manager_remove_style_sheet(content.get(), sheet.get());
    surface.reset();
  }
};

void put_le(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// An uncompressed 32-bit bitmap file, rows from the top, every pixel opaque: the engine decodes it
// with no more work than a copy.
OwnedBytes bitmap_file_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const auto width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
  const auto height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  constexpr std::size_t kHeader = 14 + 40;
  const std::size_t row = std::size_t{width} * 4;
  const std::size_t size = kHeader + row * height;
  auto* out = static_cast<unsigned char*>(g_malloc0(size));
  out[0] = 'B';
  out[1] = 'M';
  put_le(out + 2, static_cast<std::uint32_t>(size), 4);
  put_le(out + 10, kHeader, 4);
  put_le(out + 14, 40, 4);
  put_le(out + 18, width, 4);
  put_le(out + 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)), 4);
  put_le(out + 26, 1, 2);
  put_le(out + 28, 32, 2);
  put_le(out + 34, static_cast<std::uint32_t>(row * height), 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    unsigned char* to = out + kHeader + y * row;
    for (std::uint32_t x = 0; x < width; ++x, to += 4) put_le(to, in[x] | 0xff000000u, 4);
  }
  return OwnedBytes(g_bytes_new_take(out, size));
}

// The page's background: the picture from the top-left corner, one picture pixel per display
// pixel (the viewport's size in CSS pixels is the window's in display pixels over the scale).
OwnedStyleSheet background_sheet(const std::string& path) {
  const std::string css =
      std::string("html{background:url(\"") + kLocalOrigin + path +
      "\") 0 0/100vw 100vh no-repeat !important;image-rendering:pixelated!important}";
  return OwnedStyleSheet(
      webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
}

std::unique_ptr<Backdrop> backdrop_of(ScreenPicturePtr picture) {
  const PixelRows& rows = picture->rows();
  if (rows.width == 0 || rows.height == 0 || !readable(rows)) return nullptr;
  auto b = std::make_unique<Backdrop>();
  if (toolkit_layout(rows)) {
    // Only ever read: a source surface is never drawn on.
    b->surface.reset(cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(rows.data), CAIRO_FORMAT_RGB24, static_cast<int>(rows.width),
        static_cast<int>(rows.height), static_cast<int>(rows.stride)));
  } else {
    b->surface = converted(rows);
  }
  if (!b->surface || cairo_surface_status(b->surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  b->picture = std::move(picture);
  return b;
}

// After the window's contents: until the engine has the picture as the page's background, the
// picture goes under whatever the page left transparent (the engine copies its pixels over what
// was there, transparent ones among them, so painting first would not do). Then the page is
// opaque and this paints nothing.
gboolean paint_backdrop(GtkWidget* window, cairo_t* cr, gpointer) {
  const auto* b = static_cast<const Backdrop*>(g_object_get_data(G_OBJECT(window), kKey));
  if (!b) return FALSE;
  const double scale = gtk_widget_get_scale_factor(window);
  cairo_save(cr);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, b->surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

void set_backdrop(GtkWidget* window, WebKitWebView* view, ScreenPicturePtr picture) {
  std::unique_ptr<Backdrop> b = picture ? backdrop_of(std::move(picture)) : nullptr;
  const auto painter = reinterpret_cast<gpointer>(paint_backdrop);
  if (b && !g_signal_handler_find(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, painter, nullptr)) {
    g_signal_connect_after(window, "draw", G_CALLBACK(paint_backdrop), nullptr);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  // The earlier picture's sheet goes with it, below.
  if (b && view) {
    b->path = std::string(kBackdropPathPrefix) + std::to_string(++backdrop_count) + ".bmp";
    b->content = retain(webkit_web_view_get_user_content_manager(view));
    b->sheet = background_sheet(b->path);
    webkit_user_content_manager_add_style_sheet(b->content.get(), b->sheet.get());
  }
  g_object_set_data_full(
      G_OBJECT(window), kKey, b.release(), +[](gpointer p) { delete static_cast<Backdrop*>(p); });
  gtk_widget_queue_draw(window);
}

OwnedBytes backdrop_image(GtkWidget* window, std::string_view path) {
  const auto* b = static_cast<const Backdrop*>(g_object_get_data(G_OBJECT(window), kKey));
  if (!b || b->path.empty() || b->path != path) return nullptr;
  return bitmap_file_of(b->surface.get());
}

}  // namespace platform::gtk
