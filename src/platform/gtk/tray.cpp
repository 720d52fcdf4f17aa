/*
 * Decides which of two implementations carries the tray icon. The item is built at once, and its
 * watcher callback drives watcher_changed, which sets the backend, makes the XEmbed icon on first
 * need and ends in apply. Until the first answer the backend is Pending and neither is shown;
 * set_visible then only records the wish.
 */
#include "gtk/tray.hpp"

#include "gtk/tray_fallback.hpp"
#include "gtk/tray_item.hpp"
#include "x11/x11_window.hpp"

namespace platform::gtk {

Tray::Tray(TrayOptions options, std::shared_ptr<const MenuRoute> route,
           std::function<void()> activated)
    : options_(std::move(options)), route_(std::move(route)), activated_(std::move(activated)) {
  item_ = std::make_unique<StatusNotifierItem>(options_, route_, activated_,
                                               [this](bool present) { watcher_changed(present); });
}

Tray::~Tray() = default;

void Tray::set_visible(bool visible) {
  visible_ = visible;
  apply();
}

void Tray::set_menu(const Menu& menu) {
  menu_ = menu;
  item_->set_menu(menu);
  if (fallback_) fallback_->set_menu(menu);
}

void Tray::watcher_changed(bool present) {
  backend_ = present ? TrayBackend::StatusNotifier : TrayBackend::StatusIcon;
  // Once made, the fallback is kept, hidden while a watcher runs; a menu set before it existed is
  // handed over here.
  if (!present && !fallback_) {
    fallback_ = std::make_unique<StatusIconTray>(options_, route_, activated_);
    fallback_->set_menu(menu_);
  }
  apply();
}

bool Tray::can_show() const {
  if (backend_ == TrayBackend::StatusNotifier) return item_->host_present();
  return x11::system_tray_present();
}

// One of the two shows the tray, never both: a desktop with a watcher may also have an XEmbed
// tray, which would show it twice.
void Tray::apply() {
  item_->set_shown(visible_ && backend_ == TrayBackend::StatusNotifier);
  if (fallback_) fallback_->set_shown(visible_ && backend_ == TrayBackend::StatusIcon);
}

}  // namespace platform::gtk
