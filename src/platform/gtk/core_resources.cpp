/*
 * Decodes encoded pictures into RGBA images, opens pop-up menus over a window and shows page trays
 * as status icons. Menus opened by popup_menu and by a tray click are both built by transient_menu
 * with the caller's MenuRoute. A tray keeps the last look it was shown, and its click handler
 * reads the menu from that copy, so show() decides what later clicks do.
 */
#include "gtk/core_resources.hpp"

namespace platform::gtk {

namespace {

using resources::kMaxImagePixels;
using resources::kMaxImageSide;

// The product is taken in std::size_t because two large int sides could overflow. A picture
// exactly at a limit passes.
bool too_large(int width, int height) {
  return width > kMaxImageSide || height > kMaxImageSide ||
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxImagePixels;
}

// Needs four bytes per pixel, which decode_image ensures by adding alpha first. Rows are copied
// one by one because the stride may include padding: at width 3 a row is 12 bytes, and with a
// stride of 16 the third row starts at byte 32.
Image rgba_of(GdkPixbuf* pixbuf) {
  Image image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  image.rgba.reserve(row * image.height);
  for (int y = 0; y < image.height; ++y)
    image.rgba.append(reinterpret_cast<const char*>(pixels) + static_cast<std::size_t>(y) * stride,
                      row);
  return image;
}

}  // namespace

std::variant<Image, std::string> decode_image(const std::string& bytes) {
  const Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  bool refused = false;
  // Told the size before any pixel is decoded: a picture past the limits is decoded at 1x1.
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, gint width, gint height, gpointer flag) {
                     // Runs inside the write or close call below, while the local flag it points
                     // to is still alive.
                     if (!too_large(width, height)) return;
                     *static_cast<bool*>(flag) = true;
                     gdk_pixbuf_loader_set_size(l, 1, 1);
                   }),
                   &refused);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader must be closed before it is released, even after a failed write. In that case no
  // error slot is passed, since the first error already fills it.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  const OwnedError failure(error);
  // The loader owns this pixbuf, so it is not wrapped in Owned.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  std::variant<Image, std::string> result = std::string("not a picture in a known format");
  if (failure) result = std::string(failure->message);
  if (refused) {
    result = std::string("the picture is larger than the limits");
  } else if (written && closed && pixbuf) {
    if (const Owned<GdkPixbuf> with_alpha{gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0)})
      result = rgba_of(with_alpha.get());
  }
  g_signal_handlers_disconnect_by_data(loader.get(), &refused);
  return result;
}

bool popup_menu(GtkWindow* window, GtkWidget* page, const Menu& menu, std::optional<Position> at,
                const std::shared_ptr<const MenuRoute>& route) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // Checked before the menu is built, so a false return leaves no menu behind.
  if (!surface || !gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
  // Stays at the window's top-left corner if no pointer device is found.
  GdkRectangle point{0, 0, 1, 1};
  if (at) {
    // The menu's rectangle is relative to the window's surface, so a point in the page is shifted
    // by the page's offset, such as that of a menu bar above it.
    gtk_widget_translate_coordinates(page, GTK_WIDGET(window), static_cast<int>(at->x),
                                     static_cast<int>(at->y), &point.x, &point.y);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) gdk_window_get_device_position(surface, pointer, &point.x, &point.y, nullptr);
  }
  GtkMenu* popup = transient_menu(menu, route);
  gtk_menu_attach_to_widget(popup, GTK_WIDGET(window), nullptr);
  gtk_menu_popup_at_rect(popup, surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  return true;
}

namespace {

// GTK 3 marks GtkStatusIcon as deprecated; the pair of macros silences the warnings for this class
// only.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class StatusTray final : public resources::TrayView {
 public:
  StatusTray(std::function<void(const resources::TrayEvent&)> on_event,
             std::shared_ptr<const MenuRoute> route)
      : on_event_(std::move(on_event)), route_(std::move(route)), icon_(gtk_status_icon_new()) {
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this);
  }
  ~StatusTray() override {
    // Disconnected first, so that no click can reach an object being destroyed.
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);
  }
  StatusTray(const StatusTray&) = delete;
  StatusTray& operator=(const StatusTray&) = delete;

  void show(const resources::TrayLook& look) override {
    const Owned<GdkPixbuf> pixbuf = look.icon ? pixbuf_from_image(*look.icon) : nullptr;
    gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
    gtk_status_icon_set_tooltip_text(icon_.get(),
                                     look.tooltip.empty() ? nullptr : look.tooltip.c_str());
    gtk_status_icon_set_title(icon_.get(), look.title.c_str());
    gtk_status_icon_set_visible(icon_.get(), look.visible);
    // Kept for on_button, which takes the menu and the left-click rule from it.
    look_ = look;
  }

 private:
  // GDK reports a double click as two plain presses followed by a GDK_2BUTTON_PRESS, so the
  // handler hears three events and only the last has double_click set.
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusTray*>(data);
    resources::TrayEvent tray_event;
    tray_event.double_click = event->type == GDK_2BUTTON_PRESS;
    tray_event.button = event->button == 3   ? resources::MouseButton::Right
                        : event->button == 2 ? resources::MouseButton::Middle
                                             : resources::MouseButton::Left;
    const int scale = event->window ? gdk_window_get_scale_factor(event->window) : 1;
    // Root coordinates are in logical pixels: 100 at scale 2 is reported as 200.
    tray_event.position = {event->x_root * scale, event->y_root * scale};
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS) return FALSE;
    // Copied first: the handler may close the tray.
    auto on_event = self->on_event_;
    // Only a plain press opens the menu, so the extra double-click event does not open it again.
    const bool menu_wanted =
        self->look_.menu && event->type == GDK_BUTTON_PRESS &&
        (event->button == 3 || (event->button == 1 && self->look_.menu_on_left_click));
    if (menu_wanted) {
      GtkMenu* menu = transient_menu(*self->look_.menu, self->route_);
      gtk_menu_popup_at_pointer(menu, reinterpret_cast<GdkEvent*>(event));
    }
    // Comes last: once the handler has run, self may be gone and must not be touched.
    if (on_event) on_event(tray_event);
    return TRUE;
  }

  std::function<void(const resources::TrayEvent&)> on_event_;
  std::shared_ptr<const MenuRoute> route_;
  resources::TrayLook look_;
  // Last, so that it is the first member to go, right after the handlers are disconnected.
  Owned<GtkStatusIcon> icon_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::unique_ptr<resources::TrayView> make_status_tray(
    std::function<void(const resources::TrayEvent&)> on_event,
    std::shared_ptr<const MenuRoute> route) {
  return std::make_unique<StatusTray>(std::move(on_event), std::move(route));
}

}  // namespace platform::gtk
