#pragma once
// The tray as an icon in an XEmbed system tray (GtkStatusIcon), for desktops without a
// StatusNotifier watcher. A double click with any button activates it; the right button opens
// the menu, and so does a single left click when the settings ask for it, once it is clear that
// no second click follows.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "gtk/glib_handles.hpp"
#include "gtk/menu_widgets.hpp"
#include "gtk/tray.hpp"
#include "platform/menu.hpp"

namespace platform::gtk {

class StatusIconTray {
 public:
  StatusIconTray(const TrayOptions& options, std::shared_ptr<const MenuRoute> route,
                 std::function<void()> activated);
  ~StatusIconTray();
  StatusIconTray(const StatusIconTray&) = delete;
  StatusIconTray& operator=(const StatusIconTray&) = delete;

  void set_shown(bool shown);
  bool shown() const;
  void set_menu(const Menu& menu) { menu_ = menu; }
  // The icon itself, once first shown: tests press on it through its "button-press-event".
  GtkStatusIcon* icon() const { return icon_.get(); }

 private:
  struct FreeEvent {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
  };

  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self);
  void create_icon();
  void press(const GdkEventButton& event);
  void popup(const GdkEvent* trigger);

  TrayOptions options_;
  // Made when first shown: an icon hidden before the tray has embedded it upsets GTK's plug.
  Owned<GtkStatusIcon> icon_;
  std::shared_ptr<const MenuRoute> route_;
  std::function<void()> activated_;
  bool menu_on_left_click_;
  Menu menu_;
  // A left press that opens the menu unless a second press makes it a double click.
  std::unique_ptr<GdkEvent, FreeEvent> pending_press_;
  SourceId pending_timer_;
};

}  // namespace platform::gtk
