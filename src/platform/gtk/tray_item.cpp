/*
 * Puts the tray icon on the session bus as a StatusNotifierItem and its menu beside it through a
 * dbusmenu server. The constructor watches for the watcher's name; when it appears, the object is
 * exported on that connection, the item's own bus name is taken if the item is to be shown, and
 * only the acquired name is registered with the watcher. Showing and hiding work by taking and
 * releasing that name, which sync_name derives from the wish, the watcher's presence and the
 * export. Clicks and activations are answered first and carried out later from the main loop.
 */
#include "gtk/tray_item.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace platform::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Key under which each clickable dbusmenu entry carries its ClickTarget.
constexpr const char* kTargetKey = "didi-tray-target";
// Sizes sent as pixels: panels are 16 to 32 pixels high, twice that on doubled screens.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};
// Registration is asynchronous, so this wait can be long without holding the main loop, unlike the
// host query below.
constexpr int kRegisterTimeoutMs = 5000;
// Asked on the main thread when the user sends the program to the tray: a watcher that does not
// answer at once counts as none.
constexpr int kHostQueryTimeoutMs = 300;

// GDBus checks calls and property reads against this text before the handlers see them. The types
// here must match the variants on_get_property returns, and the interface name must equal
// kItemInterface or the lookup finds nothing.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The item's interface, parsed once for the process; the text above is the program's own.
GDBusInterfaceInfo* item_interface() {
  // The node stays alive for the process because the interface info returned is borrowed from it.
  // Null if the text does not parse or lacks the interface.
  static const OwnedNodeInfo node(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
  return node ? g_dbus_node_info_lookup_interface(node.get(), kItemInterface) : nullptr;
}

// Runs `work` from the main loop, after the handler that asked for it has returned.
void post(std::function<void()> work) {
  // The source owns the heap copy of the function: the destroy callback deletes it after the
  // single run, or when the source is removed without having run.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One size of the icon as the item sends it: ARGB32 in network byte order, straight alpha.
GVariant* pixmap_variant(GdkPixbuf* source, int size) {
  // Returns a floating (width, height, bytes) tuple, or null when scaling fails, in which case
  // icon_pixmaps leaves that size out. Size 22 gives 22 * 22 * 4 = 1936 bytes.
  Owned<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER));
  if (!scaled) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(scaled.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
  std::string argb;
  argb.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    // Rows are found by the stride, which may be larger than size * 4 because a pixbuf can pad its
    // rows.
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < size; ++x) {
      const guchar* p = row + static_cast<std::size_t>(x) * 4;
      // GdkPixbuf stores red, green, blue, alpha; the item sends alpha first. The bytes 10, 20,
      // 30, 255 go out as 255, 10, 20, 30. The step of four bytes relies on the source having an
      // alpha channel.
      const char pixel[4] = {static_cast<char>(p[3]), static_cast<char>(p[0]),
                             static_cast<char>(p[1]), static_cast<char>(p[2])};
      argb.append(pixel, 4);
    }
  }
  // The array copies the bytes, so the local string may go; "@ay" below puts the finished array
  // into the tuple as it is.
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar));
  return g_variant_new("(ii@ay)", size, size, bytes);
}

OwnedVariant icon_pixmaps(const Image& icon) {
  GVariantBuilder builder;
  // The full type is given up front so that an icon without pixels still ends as a valid empty
  // array, where a builder without it could not tell the element type.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (Owned<GdkPixbuf> source{pixbuf_from_image(icon)}) {
    for (int size : kPixmapSizes)
      if (GVariant* pixmap = pixmap_variant(source.get(), size))
        g_variant_builder_add_value(&builder, pixmap);
  }
  return sink(g_variant_builder_end(&builder));
}

GVariant* no_pixmaps() {
  // With no element to infer it from, the element type has to be stated.
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// dbusmenu reads an underscore as the start of a mnemonic; the program's texts have none.
std::string escape_mnemonics(std::string_view text) {
  // Doubling keeps the character visible: "save_as" becomes "save__as", which is shown as
  // "save_as".
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '_') escaped += '_';
  }
  return escaped;
}

// PNG bytes of an item's picture, as dbusmenu carries them; empty without one.
std::string png_of(const Image& image) {
  Owned<GdkPixbuf> pixbuf(pixbuf_from_image(image));
  if (!pixbuf) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  // A picture that cannot be encoded counts as none: the caller then exports the entry without an
  // icon.
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  std::unique_ptr<gchar, decltype(&g_free)> owned(buffer, g_free);
  // Built with the length, since PNG data contains zero bytes.
  return std::string(buffer, size);
}

// What a click on one exported entry needs: the entry without its children and picture.
struct ClickTarget {
  // A copy, so a click does not depend on the Menu the entry was exported from; the shared route
  // stays alive as long as an entry or a posted click holds it.
  MenuItem item;
  std::shared_ptr<const MenuRoute> route;
};

void on_item_activated(DbusmenuMenuitem* entry, guint /*timestamp*/, gpointer) {
  const auto* target =
      static_cast<const ClickTarget*>(g_object_get_data(G_OBJECT(entry), kTargetKey));
  // libdbusmenu hands on clicks of disabled entries too.
  if (!target || !target->item.enabled) return;
  // After the click has been answered: what it leads to may replace this very menu.
  post([item = target->item, route = target->route] {
    // Predefined entries report only their role to edit, the others go to clicked. A check entry
    // passes the state it is to have: exported unchecked, it reports true. Nothing here changes
    // the exported state, so a second click reports the same until a new menu is set.
    if (item.kind == MenuItemKind::Predefined) {
      if (route->edit) route->edit(item.role);
    } else if (route->clicked) {
      route->clicked(item, item.kind == MenuItemKind::Check ? !item.checked : false);
    }
  });
}

// Builds one dbusmenu entry and, for a submenu, everything below it by recursion. Separators and
// submenus return early and get no ClickTarget, so only entries that can be chosen report clicks.
Owned<DbusmenuMenuitem> exported_entry(const MenuItem& item,
                                       const std::shared_ptr<const MenuRoute>& route) {
  Owned<DbusmenuMenuitem> entry(dbusmenu_menuitem_new());
  DbusmenuMenuitem* e = entry.get();
  if (item.kind == MenuItemKind::Separator) {
    dbusmenu_menuitem_property_set(e, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    return entry;
  }
  // A predefined entry without a text of its own gets the default one for its role.
  const std::string text = item.kind == MenuItemKind::Predefined && item.text.empty()
                               ? std::string(default_text(item.role))
                               : item.text;
  dbusmenu_menuitem_property_set(e, DBUSMENU_MENUITEM_PROP_LABEL, escape_mnemonics(text).c_str());
  dbusmenu_menuitem_property_set_bool(e, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
  switch (item.kind) {
    case MenuItemKind::Submenu:
      dbusmenu_menuitem_property_set(e, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      // The parent takes its own reference to each child, so the temporary owner may drop its
      // reference at the end of the statement.
      for (const auto& child : item.items)
        dbusmenu_menuitem_child_append(e, exported_entry(child, route).get());
      return entry;
    case MenuItemKind::Check:
      dbusmenu_menuitem_property_set(e, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(e, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         item.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                      : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      break;
    case MenuItemKind::Icon:
      if (const std::string png = png_of(item.icon); !png.empty())
        dbusmenu_menuitem_property_set_byte_array(e, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                  reinterpret_cast<const guchar*>(png.data()),
                                                  png.size());
      break;
    default:
      break;
  }
  // Children and picture are dropped because the target lives as long as the entry, and a click
  // needs neither.
  MenuItem target = item;
  target.items.clear();
  target.icon = {};
  // The entry owns its target: the destroy callback deletes it when the entry goes or the key is
  // set again.
  g_object_set_data_full(G_OBJECT(e), kTargetKey, new ClickTarget{std::move(target), route},
                         [](gpointer data) { delete static_cast<ClickTarget*>(data); });
  g_signal_connect(e, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                   nullptr);
  return entry;
}

Owned<DbusmenuMenuitem> exported_root(const Menu& menu,
                                      const std::shared_ptr<const MenuRoute>& route) {
  // The root is never shown itself; it only holds the top-level entries. An empty menu gives a
  // root without children, which the server can still publish.
  Owned<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
  for (const auto& item : menu.items)
    dbusmenu_menuitem_child_append(root.get(), exported_entry(item, route).get());
  return root;
}

}  // namespace

// Prepares everything the bus callbacks use and starts the watch last. The bus name joins process
// id and instance, so process 1234 with instance 1 asks for org.kde.StatusNotifierItem-1234-1; two
// items of one process need different instances. The icon is scaled to all sizes once, here, not
// at each property read.
StatusNotifierItem::StatusNotifierItem(const TrayOptions& options,
                                       std::shared_ptr<const MenuRoute> route,
                                       std::function<void()> activated,
                                       std::function<void(bool)> watcher)
    : options_(options),
      route_(std::move(route)),
      activated_(std::move(activated)),
      watcher_(std::move(watcher)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                std::to_string(options.instance)),
      icon_pixmaps_(icon_pixmaps(options.icon)),
      cancellable_(g_cancellable_new()),
      menu_server_(dbusmenu_server_new(kMenuPath)) {
  // The pixels were read into the pixmaps; the copy is not needed any more.
  options_.icon = {};
  // Gives the menu server a root, even if an empty one, before a host can ask for the layout.
  set_menu({});
  // Either callback arrives later, from the main loop, also when no watcher runs or the bus cannot
  // be reached, so the owner hears one answer in any case.
  watch_ =
      NameWatchId(g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   on_watcher_appeared, on_watcher_vanished, this, nullptr));
}

// The cancel comes first: the answer to a pending registration may be delivered after this object
// is gone, and its callback recognises the cancellation before it touches the object. The watch
// goes before the name so that no watcher event can take the name again.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancellable_.get());
  watch_.reset();
  name_.reset();
}

// Asks the watcher whether a host is registered, since a watcher can run with nothing that draws
// its items. Blocks the main thread for at most kHostQueryTimeoutMs; a timeout, an error or an
// answer that is not a boolean counts as no host.
bool StatusNotifierItem::host_present() const {
  if (!watcher_present_ || !exported_) return false;
  GError* error = nullptr;
  OwnedVariant reply(g_dbus_connection_call_sync(
      exported_.connection(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHostQueryTimeoutMs, nullptr, &error));
  OwnedError owned(error);
  if (!reply) return false;
  // Get wraps the property in a variant inside the reply's tuple; this takes out the inner value,
  // which needs an owner of its own.
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  const OwnedVariant value(inner);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(value.get());
}

void StatusNotifierItem::set_shown(bool shown) {
  // Before a watcher is known this only records the wish; on_watcher_appeared calls sync_name
  // again and acts on it.
  shown_ = shown;
  sync_name();
}

// Rebuilds the whole exported tree rather than changing entries. The menu itself is kept for
// popup_menu, which shows it without dbusmenu. Clicks already posted from the old tree still run,
// as they carry copies.
void StatusNotifierItem::set_menu(const Menu& menu) {
  menu_ = menu;
  menu_root_ = exported_root(menu, route_);
  dbusmenu_server_set_root(menu_server_.get(), menu_root_.get());
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection* connection, const gchar*,
                                             const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The export must come before sync_name, which takes the name only on an exported connection.
  self->use_connection(connection);
  self->watcher_present_ = true;
  // The name was given back when the last watcher went: taking it again registers the item
  // with this one, which knows no items yet.
  self->sync_name();
  // Told last, because the owner may call set_shown from here, which must find the presence
  // already up to date.
  if (self->watcher_) self->watcher_(true);
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection* connection, const gchar*,
                                             gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The connection is null when the bus itself is out of reach. With a bus but no watcher, the
  // object is exported already and waits for one to come.
  if (connection) self->use_connection(connection);
  self->watcher_present_ = false;
  self->registered_ = false;
  self->sync_name();
  if (self->watcher_) self->watcher_(false);
}

// Exports the item on the given connection, once for each connection. On failure the state stays
// as it was, so without an earlier export sync_name never takes the name.
void StatusNotifierItem::use_connection(GDBusConnection* connection) {
  if (exported_ && exported_.connection() == connection) return;
  // No setter: every property in the interface is read-only.
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  GError* error = nullptr;
  const guint id = g_dbus_connection_register_object(connection, kItemPath, item_interface(),
                                                     &vtable, this, nullptr, &error);
  OwnedError owned(error);
  if (!id) {
    // The error can be null here, for example when item_interface returned none.
    std::fprintf(stderr, "tray: cannot export the item: %s\n", error ? error->message : "?");
    return;
  }
  // The name was owned on the former connection, so it is released before that one is replaced;
  // the callers run sync_name afterwards, which takes it on the new one.
  name_.reset();
  name_held_ = false;
  exported_ = ExportedObject(connection, id);
}

// Brings the bus name in line with the state; call it after any change to shown_, watcher_present_
// or exported_. name_ is set as soon as the name is asked for and name_held_ only once it is
// granted, so a call in between does not ask twice.
void StatusNotifierItem::sync_name() {
  const bool wanted = shown_ && watcher_present_ && exported_;
  if (wanted && !name_) {
    // Without queueing, a name that is already owned is reported through on_name_lost at once
    // instead of waiting for its owner to leave.
    name_ = NameOwnerId(g_bus_own_name_on_connection(
        exported_.connection(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        on_name_acquired, on_name_lost, this, nullptr));
  } else if (!wanted && name_) {
    // Giving the name back is what tells the watcher that the item has gone.
    name_.reset();
    name_held_ = false;
    registered_ = false;
  }
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Set before registering, since the watcher's answer counts only while the name is held.
  self->name_held_ = true;
  self->register_with_watcher();
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Also called when the name was never granted; name_held_, still unchanged here, tells the two
  // cases apart. name_ stays set, so sync_name does not ask again until the item has been unwanted
  // in between.
  if (self->name_held_)
    std::fprintf(stderr, "tray: lost the bus name %s\n", name);
  else
    std::fprintf(stderr, "tray: the bus name %s is taken\n", name);
  self->name_held_ = false;
  self->registered_ = false;
}

void StatusNotifierItem::register_with_watcher() {
  if (!exported_ || !watcher_present_) return;
  g_dbus_connection_call(
      exported_.connection(), kWatcherName, kWatcherPath, kWatcherName,
      "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        OwnedVariant reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        OwnedError owned(error);
        // Must stay ahead of any use of data: after the destructor's cancel the pointer no longer
        // leads to an object.
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* self = static_cast<StatusNotifierItem*>(data);
        if (error) {
          std::fprintf(stderr, "tray: the watcher refused the item: %s\n", error->message);
          return;
        }
        // The name may have been given back while the call was under way, for instance by hiding
        // the tray; a late success must not mark the item as registered then.
        self->registered_ = self->name_held_;
      },
      this);
}

void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* method, GVariant*,
                                   GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string_view name(method);
  // Answered before anything else, so the host does not wait while a menu opens. The empty reply
  // fits every declared method, as none returns a value; Scroll and SecondaryActivate get this
  // reply and nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A host activates the item with its primary click; the icon in an XEmbed tray takes a
  // double click for the same.
  if (name == "Activate") {
    // Posted as a copy, so the program's handler runs after this one has returned.
    if (self->activated_) post(self->activated_);
  } else if (name == "ContextMenu") {
    // Hosts that do not read the exported menu ask the item to show it.
    self->popup_menu();
  }
}

void StatusNotifierItem::popup_menu() {
  // An empty menu opens nothing.
  if (menu_.items.empty()) return;
  GtkMenu* menu = transient_menu(menu_, route_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // No event started this: the pointer's position and the current time place and grab it.
  gtk_menu_popup(menu, nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Answers each property with the type the interface text declares for it. GDBus takes over the
// returned value, whether floating or a full reference.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* property, GError** error,
                                              gpointer data) {
  const auto* self = static_cast<const StatusNotifierItem*>(data);
  const std::string_view name(property);
  const auto text = [](const std::string& value) { return g_variant_new_string(value.c_str()); };
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return text(self->options_.id);
  if (name == "Title") return text(self->options_.title);
  // Hidden items give their name back rather than go passive: hosts show passive items too.
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return text(self->options_.icon_name);
  // The item keeps its pixmaps for later reads, so the caller gets a reference of its own to give
  // up.
  if (name == "IconPixmap") return g_variant_ref(self->icon_pixmaps_.get());
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName")
    return g_variant_new_string("");
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), "", "");
  // Not a menu: a host's primary click is then Activate, and the menu opens on the other.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // The path at which the constructor put the dbusmenu server; hosts read the menu from there.
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  // Every property in the interface text has a branch above, so this is reached only if one is
  // added there without one here. A null return must come with the error set.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace platform::gtk
