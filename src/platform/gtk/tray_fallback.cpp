#include "gtk/tray_fallback.hpp"

namespace platform::gtk {

namespace {

// How long a left press waits for a second one before it opens the menu: the desktop's double
// click time.
guint double_click_ms() {
  gint ms = 400;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
  return ms > 0 ? static_cast<guint>(ms) : 400;
}

}  // namespace

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

StatusIconTray::StatusIconTray(const TrayOptions& options, std::shared_ptr<const MenuRoute> route,
                               std::function<void()> activated)
    : options_(options),
      route_(std::move(route)),
      activated_(std::move(activated)),
      menu_on_left_click_(options.menu_on_left_click) {}

StatusIconTray::~StatusIconTray() {
  if (!icon_) return;
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  gtk_status_icon_set_visible(icon_.get(), FALSE);
}

void StatusIconTray::create_icon() {
  if (Owned<GdkPixbuf> pixbuf{pixbuf_from_image(options_.icon)})
    icon_.reset(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
  else
    icon_.reset(gtk_status_icon_new_from_icon_name(options_.icon_name.c_str()));
  options_.icon = {};
  gtk_status_icon_set_title(icon_.get(), options_.title.c_str());
  g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_popup_menu), this);
}

void StatusIconTray::set_shown(bool shown) {
  if (shown && !icon_) create_icon();
  if (icon_) gtk_status_icon_set_visible(icon_.get(), shown);
  if (!shown) {
    pending_timer_.reset();
    pending_press_.reset();
  }
}

bool StatusIconTray::shown() const {
  return icon_ && gtk_status_icon_get_visible(icon_.get());
}

gboolean StatusIconTray::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  static_cast<StatusIconTray*>(self)->press(*event);
  return TRUE;
}

// The menu key, or a tray that asks for the menu itself.
void StatusIconTray::on_popup_menu(GtkStatusIcon*, guint, guint, gpointer self) {
  static_cast<StatusIconTray*>(self)->popup(nullptr);
}

void StatusIconTray::press(const GdkEventButton& event) {
  if (event.type == GDK_2BUTTON_PRESS) {
    // The first press of the pair must not open the menu after all.
    pending_timer_.reset();
    pending_press_.reset();
    if (activated_) activated_();
    return;
  }
  if (event.type != GDK_BUTTON_PRESS) return;
  if (event.button == GDK_BUTTON_SECONDARY) {
    pending_timer_.reset();
    pending_press_.reset();
    popup(reinterpret_cast<const GdkEvent*>(&event));
    return;
  }
  // The second press of a double click comes before the double click itself: already waiting.
  if (event.button != GDK_BUTTON_PRIMARY || !menu_on_left_click_ || pending_timer_) return;
  pending_press_.reset(gdk_event_copy(reinterpret_cast<const GdkEvent*>(&event)));
  pending_timer_ = SourceId(g_timeout_add(
      double_click_ms(),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<StatusIconTray*>(data);
        self->pending_timer_.forget();
        auto press = std::move(self->pending_press_);
        self->popup(press.get());
        return G_SOURCE_REMOVE;
      },
      this));
}

void StatusIconTray::popup(const GdkEvent* trigger) {
  if (menu_.items.empty()) return;
  GtkMenu* menu = transient_menu(menu_, route_);
  if (trigger && trigger->any.window) {
    gtk_menu_popup_at_pointer(menu, trigger);
    return;
  }
  // No window to place it by: at the pointer.
  const guint32 time = trigger ? gdk_event_get_time(trigger) : gtk_get_current_event_time();
  gtk_menu_popup(menu, nullptr, nullptr, nullptr, nullptr, 0, time);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace platform::gtk
