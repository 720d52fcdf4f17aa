// The picture under a window's page: a drawing surface over the picture's own pixels where the
// display's layout is the toolkit's (the usual 24-bit colour in 32 bits), else converted once.
#include "gtk/backdrop.hpp"

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "gtk/glib_handles.hpp"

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

// The picture, and the surface that paints it (which may point into the picture's pixels, so it
// goes first).
struct Backdrop {
  ScreenPicturePtr picture;
  OwnedSurface surface;
  ~Backdrop() { surface.reset(); }
};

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

// After the window's contents: the picture goes under whatever the page left transparent, and
// the page's translucent parts are blended over it (the engine may copy its pixels over what was
// there, transparent ones among them, so painting first would not do).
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

void set_backdrop(GtkWidget* window, ScreenPicturePtr picture) {
  std::unique_ptr<Backdrop> b = picture ? backdrop_of(std::move(picture)) : nullptr;
  const auto painter = reinterpret_cast<gpointer>(paint_backdrop);
  if (b && !g_signal_handler_find(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, painter, nullptr)) {
    g_signal_connect_after(window, "draw", G_CALLBACK(paint_backdrop), nullptr);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  g_object_set_data_full(
      G_OBJECT(window), kKey, b.release(), +[](gpointer p) { delete static_cast<Backdrop*>(p); });
  gtk_widget_queue_draw(window);
}

}  // namespace platform::gtk
