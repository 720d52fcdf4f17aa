#pragma once
// The program's tray icon: a StatusNotifierItem where the desktop runs a StatusNotifier watcher,
// an icon in the XEmbed tray where it does not, switching whenever the watcher comes or goes.
// The backend owns one and hands it the visibility and the menu; clicks come back through the
// menu's route and the activation callback. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "gtk/menu_widgets.hpp"
#include "platform/image.hpp"
#include "platform/menu.hpp"

namespace platform::gtk {

struct TrayOptions {
  // The item's name for the desktop, the same in every session ("example-app").
  std::string id;
  // What the desktop calls the item (its accessible name); no text is shown beside the icon.
  std::string title;
  // The installed theme icon; hosts that cannot find it use `icon`.
  std::string icon_name;
  // The icon's pixels, so the item shows without an installed theme.
  Image icon;
  // Whether a left click opens the menu. Only the XEmbed icon honours it: a StatusNotifier host
  // decides itself what its clicks do, and its left click activates the item.
  bool menu_on_left_click = true;
  // Tells several items of one process apart in their bus names.
  int instance = 1;
};

enum class TrayBackend {
  Pending,         // not yet known whether a watcher runs
  StatusNotifier,  // registered with the watcher (while visible)
  StatusIcon,      // the XEmbed icon
};

class StatusNotifierItem;
class StatusIconTray;

class Tray {
 public:
  // `route` receives the menu's clicks (only those of enabled items, after the click has been
  // handled); `activated` is the item's activation: a host's Activate, or a double click on the
  // XEmbed icon. Hidden until set_visible(true).
  Tray(TrayOptions options, std::shared_ptr<const MenuRoute> route,
       std::function<void()> activated);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_visible(bool visible);
  bool visible() const { return visible_; }
  // Replaces the menu the tray had.
  void set_menu(const Menu& menu);
  const Menu& menu() const { return menu_; }
  TrayBackend backend() const { return backend_; }
  // Whether the desktop shows the icon somewhere: a StatusNotifier host behind the watcher, or,
  // without a watcher, an XEmbed tray on the display.
  bool can_show() const;

  // The parts, for tests: the item exists from the start, the XEmbed icon once it is first used.
  StatusNotifierItem& item() { return *item_; }
  StatusIconTray* fallback() { return fallback_.get(); }

 private:
  void watcher_changed(bool present);
  void apply();

  TrayOptions options_;
  std::shared_ptr<const MenuRoute> route_;
  std::function<void()> activated_;
  bool visible_ = false;
  Menu menu_;
  TrayBackend backend_ = TrayBackend::Pending;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<StatusIconTray> fallback_;
};

}  // namespace platform::gtk
