#pragma once
// The tray as a StatusNotifierItem on the session bus, with its menu exported through
// libdbusmenu. The item holds its bus name only while it is shown and a watcher runs, so the
// watcher drops it when it is hidden, and registers again whenever a watcher appears.
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <string>

#include "gtk/glib_handles.hpp"
#include "gtk/menu_widgets.hpp"
#include "gtk/tray.hpp"
#include "platform/menu.hpp"

namespace platform::gtk {

class StatusNotifierItem {
 public:
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  // `watcher` hears each time the watcher appears (true) or goes, or that the bus cannot be
  // reached (false); the first report comes from the main loop once the bus has answered.
  StatusNotifierItem(const TrayOptions& options, std::shared_ptr<const MenuRoute> route,
                     std::function<void()> activated, std::function<void(bool)> watcher);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_shown(bool shown);
  void set_menu(const Menu& menu);

  // "org.kde.StatusNotifierItem-PID-INSTANCE", held while shown with a watcher.
  const std::string& bus_name() const { return bus_name_; }
  // The watcher accepted the last registration and the name is still held.
  bool registered() const { return registered_; }
  // A watcher runs and says that a host (a panel that shows items) has registered with it. Asks
  // the watcher, waiting a short while at most.
  bool host_present() const;

 private:
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* name,
                                  const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_name_acquired(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer self);
  static void on_method(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender,
                                   const gchar* path, const gchar* interface, const gchar* property,
                                   GError** error, gpointer self);

  void use_connection(GDBusConnection* connection);
  // Holds or gives back the bus name as shown and watcher say.
  void sync_name();
  void register_with_watcher();
  void popup_menu();

  TrayOptions options_;
  std::shared_ptr<const MenuRoute> route_;
  std::function<void()> activated_;
  std::function<void(bool)> watcher_;
  std::string bus_name_;
  Menu menu_;
  bool shown_ = false;
  bool watcher_present_ = false;
  bool name_held_ = false;
  bool registered_ = false;
  OwnedVariant icon_pixmaps_;
  Owned<GCancellable> cancellable_;
  Owned<DbusmenuServer> menu_server_;
  Owned<DbusmenuMenuitem> menu_root_;
  ExportedObject exported_;
  NameOwnerId name_;
  NameWatchId watch_;
};

}  // namespace platform::gtk
