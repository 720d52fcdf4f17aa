// The program's tray against a stand-in StatusNotifier watcher on a private session bus, under a
// display of its own (ctest runs it in dbus-run-session and xvfb-run). The watcher and the host's
// calls use a connection of their own, as a desktop's would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk/glib_handles.hpp"
#include "gtk/tray.hpp"
#include "gtk/tray_fallback.hpp"
#include "gtk/tray_item.hpp"
#include "platform/key_hook.hpp"

namespace {

using namespace platform;
using namespace platform::gtk;

// Short, because the icon test waits three times this long (450 ms) to show that no menu opens.
constexpr int kDoubleClickMs = 150;

// Turns the default main loop until `done` holds, and returns false when the time is up. The
// condition is tested before the clock, so one that already holds succeeds without a turn of the
// loop. Iterations do not block: with nothing pending it sleeps 1 ms and asks again, which also
// catches changes that come without an event.
bool run_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// A condition that never holds makes run_until use up the whole time. Used where a test must show
// that something does not happen, or must let queued work settle.
void run_for(int ms) {
  run_until([] { return false; }, ms);
}

// Opens a new connection rather than GLib's shared one, so that the host has a unique bus name of
// its own and its calls travel over the bus. Returns null when there is no session bus.
Owned<GDBusConnection> own_connection() {
  OwnedError error;
  GError* raw = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  std::unique_ptr<gchar, decltype(&g_free)> owned_address(address, g_free);
  error.reset(raw);
  if (!address) return nullptr;
  // The message-bus flag makes GDBus perform the Hello exchange that gives the connection its
  // unique name; without it no name could be owned or called.
  return Owned<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

// Outcome of one call: `value` on success, `error` on failure, a time-out included. An empty
// `error` is what the tests take as success.
struct Reply {
  OwnedVariant value;
  std::string error;
};

// A call from the host's side, answered while the main loop runs (the item answers from it).
Reply call(GDBusConnection* connection, const std::string& destination, const char* path,
           const char* interface, const char* method, GVariant* parameters) {
  struct State {
    bool done = false;
    Reply reply;
  } state;
  // Takes over a floating `parameters`, so callers pass a fresh g_variant_new and free nothing. No
  // reply type is demanded, so whatever the method returns is accepted.
  g_dbus_connection_call(
      connection, destination.c_str(), path, interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        s->reply.value.reset(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        // Takes ownership of the error, which is freed at the end of the callback; the message is
        // copied into the reply before that.
        OwnedError owned(error);
        if (error) s->reply.error = error->message;
        s->done = true;
      },
      &state);
  // The call's own time-out ends it first: the state outlives it.
  run_until([&] { return state.done; }, 10000);
  // The move must be written out: a member of a local is not moved implicitly on return.
  return std::move(state.reply);
}

// GDBus checks incoming calls against this description before on_method sees them, so the handler
// can unpack its single string without checking the type.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// The desktop's watcher as far as an item sees it: it takes registrations and forgets an item
// whose bus name goes.
class FakeWatcher {
 public:
  // The object is exported before the name is requested, so whoever reacts to the name finds the
  // object already there. The connection is borrowed and must outlive the watcher.
  explicit FakeWatcher(GDBusConnection* connection) : connection_(connection) {
    info_.reset(g_dbus_node_info_new_for_xml(kWatcherXml, nullptr));
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    object_ = ExportedObject(
        connection,
        g_dbus_connection_register_object(connection, "/StatusNotifierWatcher",
                                          info_->interfaces[0], &vtable, this, nullptr, nullptr));
    // No name filter is given, so owner changes of every name on the bus arrive; on_owner_changed
    // has no effect for names that are not listed.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this,
        nullptr);
    name_ = NameOwnerId(g_bus_own_name_on_connection(
        connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<FakeWatcher*>(data)->owned_ = true;
        },
        nullptr, this, nullptr));
    // The name is granted through the main loop, so the constructor turns it until the callback
    // above has run, for at most 5 s.
    run_until([this] { return owned_; });
  }
  // The subscription is a bare number and has to be ended by hand, or signals would go on arriving
  // with a dangling `this`. The name is then given up while the object is still exported, the
  // reverse of the constructor's order.
  ~FakeWatcher() {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    name_.reset();
  }

  bool owned() const { return owned_; }
  const std::vector<std::string>& items() const { return items_; }
  int registrations() const { return registrations_; }

 private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      // An item may register with an object path instead of a bus name; its sender then stands for
      // it. For example "/Item" sent by ":1.7" is listed as ":1.7", while "org.example.Item" is
      // listed as it is.
      std::string name = service[0] == '/' ? std::string(sender) : std::string(service);
      if (std::find(self->items_.begin(), self->items_.end(), name) == self->items_.end())
        self->items_.push_back(name);
      // Counts every registration, also one whose name is already listed, so a test can tell a
      // repeated registration from a single one.
      ++self->registrations_;
    }
    // Both methods return nothing, so one empty reply serves them; without a reply the caller
    // would wait for its time-out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer) {
    // The other property is IsStatusNotifierHostRegistered, and the answer below is true: an item
    // is told that a host is there to show it.
    if (std::string_view(property) == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_boolean(TRUE);
  }
  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    // An empty new owner means that the name has left the bus. A name passing to another owner
    // stays listed.
    if (*new_owner == '\0') std::erase(self->items_, std::string(name));
  }

  GDBusConnection* connection_;
  OwnedNodeInfo info_;
  ExportedObject object_;
  guint subscription_ = 0;
  NameOwnerId name_;
  bool owned_ = false;
  std::vector<std::string> items_;
  int registrations_ = 0;
};

// A solid picture whose four channels differ, so that a wrong byte order shows.
Image solid_icon() {
  Image image;
  image.width = image.height = 64;
  // The bytes are red, green, blue, alpha; 64 * 64 pixels of 4 bytes make 16384. Alpha is below
  // 0xff, so premultiplied colour would show too: 0x11 would become about 0x0d.
  for (int i = 0; i < 64 * 64; ++i) image.rgba += std::string("\x11\x22\x33\xc0", 4);
  return image;
}

// Each tray made in this program gets a different `instance`: the tests pass 1 to 6 and 20, the
// click cases 10 to 14.
TrayOptions options(int instance, bool menu_on_left_click = true) {
  TrayOptions o;
  o.id = "tarova-didi";
  o.title = "Tarova Didi";
  o.icon_name = "tarova-didi";
  o.icon = solid_icon();
  o.menu_on_left_click = menu_on_left_click;
  o.instance = instance;
  return o;
}

// Tests address these entries by position: 0 is plain, 1 a separator, 2 disabled, 3 has an
// underscore in its label, 4 is the last. Changing the order or the count means changing them too.
Menu sample_menu() {
  Menu menu;
  menu.items = {MenuItem::item("text", "Text translation"), MenuItem::separator(),
                MenuItem::item("off", "Not now", false), MenuItem::item("snake", "a_b"),
                MenuItem::item("quit", "Exit")};
  return menu;
}

// One entry of an exported layout.
struct Entry {
  int id = 0;
  std::string label;
  std::string type;
  // The defaults here stand for properties that the layout leaves out: an entry counts as enabled
  // unless it says otherwise, and a plain one keeps an empty `type`.
  bool enabled = true;
  std::vector<Entry> children;
};

// Reads one node (id, properties, children) and then its children by recursion, so the result
// holds the whole tree and keeps no reference to the reply.
Entry read_entry(GVariant* node) {
  Entry entry;
  OwnedVariant props, children;
  GVariant* p = nullptr;
  GVariant* c = nullptr;
  // The two "@" fields come back as new references, which the owners below take over.
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &p, &c);
  props.reset(p);
  children.reset(c);
  const gchar* text = nullptr;
  if (g_variant_lookup(props.get(), "label", "&s", &text)) entry.label = text;
  if (g_variant_lookup(props.get(), "type", "&s", &text)) entry.type = text;
  // The "b" format writes a gboolean, which is an int and wider than bool, so it cannot be read
  // straight into the entry.
  gboolean enabled = TRUE;
  if (g_variant_lookup(props.get(), "enabled", "b", &enabled)) entry.enabled = enabled;
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    OwnedVariant boxed(g_variant_get_child_value(children.get(), i));
    // Each child sits in a variant of its own inside the array, so it is unwrapped once more
    // before it has the form read_entry expects.
    OwnedVariant child(g_variant_get_variant(boxed.get()));
    entry.children.push_back(read_entry(child.get()));
  }
  return entry;
}

std::map<std::string, OwnedVariant> read_properties(GVariant* reply) {
  std::map<std::string, OwnedVariant> out;
  // The reply is a tuple whose only member is the dictionary. Keys are copied and each value keeps
  // its own reference, so the map stays valid after the reply is freed.
  OwnedVariant dict(g_variant_get_child_value(reply, 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, dict.get());
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) out[key].reset(value);
  return out;
}

// A pop-up menu on the screen, if one is.
GtkMenu* shown_menu() {
  GtkMenu* found = nullptr;
  // GTK puts a pop-up menu inside a toplevel window of its own, so the search goes through the
  // toplevels. The handle frees the list only; the widgets belong to GTK.
  const OwnedList toplevels(gtk_window_list_toplevels());
  for (GList* l = toplevels.get(); l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    // A closed menu can keep its toplevel, so the window must also be mapped to count as shown.
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data)) && child && GTK_IS_MENU(child))
      found = GTK_MENU(child);
  }
  return found;
}

// Closes one menu per round and runs the loop for 20 ms, so that the unmapping is handled before
// the search starts again.
void close_menus() {
  while (GtkMenu* menu = shown_menu()) {
    gtk_menu_popdown(menu);
    run_for(20);
  }
}

// Host side and tray side of one test. Whether start_watcher comes before make_tray decides what
// the tray finds: with a watcher it becomes a StatusNotifier item, without one it falls back to
// the status icon. Clicks and activations are recorded in the fixture for the tests to compare.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = own_connection();
    ASSERT_TRUE(host_) << "no session bus";
    route_ = std::make_shared<MenuRoute>();
    // The tray shares this route, so a test can replace `clicked` after the tray has been made.
    route_->clicked = [this](const MenuItem& item, bool) { clicks_.push_back(item.id); };
  }
  // Menus are closed while their tray still exists, and the tray goes before the watcher. The
  // final 50 ms let the loop handle what these departures queued before the next test starts.
  void TearDown() override {
    close_menus();
    tray_.reset();
    watcher_.reset();
    run_for(50);
  }

  void make_tray(TrayOptions o) {
    tray_ = std::make_unique<Tray>(std::move(o), route_, [this] { ++activations_; });
    tray_->set_menu(sample_menu());
    // The backend is settled from the main loop; until then it is Pending and says nothing about
    // which way the tray went.
    ASSERT_TRUE(run_until([this] { return tray_->backend() != TrayBackend::Pending; }));
  }
  void start_watcher() { watcher_ = std::make_unique<FakeWatcher>(host_.get()); }
  // Needs both a watcher and a tray; call it only after start_watcher and make_tray.
  bool watcher_lists_item() const {
    const auto& items = watcher_->items();
    return std::find(items.begin(), items.end(), tray_->item().bus_name()) != items.end();
  }
  Reply item_call(const char* interface, const char* method, GVariant* parameters) {
    return call(host_.get(), tray_->item().bus_name(), StatusNotifierItem::kItemPath, interface,
                method, parameters);
  }
  Reply layout_reply() {
    // Asks for the tree from the root (id 0) to full depth (-1); the empty list of names means
    // every property.
    return call(host_.get(), tray_->item().bus_name(), StatusNotifierItem::kMenuPath,
                "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  }
  // The menu's object is put on the bus by the menu library once it has its own connection, which
  // on a busy machine can come after the item has been listed.
  bool menu_on_bus() { return layout_reply().error.empty(); }
  Entry layout() {
    Reply reply = layout_reply();
    EXPECT_EQ(reply.error, "");
    // An empty entry is returned after a failed call, so a test fails on its count of children
    // instead of reading a null reply.
    if (!reply.value) return {};
    // Child 0 of the reply is the layout's revision; child 1 is the root node.
    OwnedVariant root(g_variant_get_child_value(reply.value.get(), 1));
    return read_entry(root.get());
  }
  // `id` is the one read from the layout, not a position. The reply tells only that the event was
  // taken, so tests run the loop before looking at clicks_.
  Reply click(int id) {
    return call(host_.get(), tray_->item().bus_name(), StatusNotifierItem::kMenuPath,
                "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }

  // Declared before the watcher, which borrows the connection, and so destroyed after it.
  Owned<GDBusConnection> host_;
  std::shared_ptr<MenuRoute> route_;
  std::vector<std::string> clicks_;
  int activations_ = 0;
  std::unique_ptr<FakeWatcher> watcher_;
  std::unique_ptr<Tray> tray_;
};

TEST_F(TrayTest, TheWatcherSeesTheItemExactlyWhileItIsVisible) {
  start_watcher();
  make_tray(options(1));
  EXPECT_EQ(tray_->backend(), TrayBackend::StatusNotifier);
  // Leaves time for an unwanted registration to arrive; checked at once, the list would be empty
  // in any case.
  run_for(100);
  EXPECT_TRUE(watcher_->items().empty()) << "hidden until asked";

  tray_->set_visible(true);
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));
  EXPECT_TRUE(run_until([this] { return tray_->item().registered(); }));

  tray_->set_visible(false);
  ASSERT_TRUE(run_until([this] { return watcher_->items().empty(); }));
  EXPECT_FALSE(tray_->item().registered());

  tray_->set_visible(true);
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));
  // One registration for each time the tray was made visible. The list alone would not show a
  // repeat, because it keeps a name once.
  EXPECT_EQ(watcher_->registrations(), 2);
  EXPECT_EQ(tray_->fallback(), nullptr) << "no XEmbed icon beside the item";

  // Destroyed while visible: the item must leave the bus without being hidden first.
  tray_.reset();
  EXPECT_TRUE(run_until([this] { return watcher_->items().empty(); }));
}

TEST_F(TrayTest, PropertiesDescribeANonMenuItemWithItsPixels) {
  start_watcher();
  make_tray(options(2));
  tray_->set_visible(true);
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));

  Reply reply = item_call("org.freedesktop.DBus.Properties", "GetAll",
                          g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_EQ(reply.error, "");
  auto props = read_properties(reply.value.get());
  const auto text = [&](const char* name) -> std::string {
    // The check comes first because operator[] would insert an empty owner, and a null variant
    // must not be read.
    if (!props.count(name)) return "<missing>";
    return g_variant_get_string(props[name].get(), nullptr);
  };
  EXPECT_EQ(text("Id"), "tarova-didi");
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Status"), "Active");
  EXPECT_EQ(text("Title"), "Tarova Didi");
  EXPECT_EQ(text("IconName"), "tarova-didi");
  EXPECT_EQ(text("Menu"), StatusNotifierItem::kMenuPath);
  ASSERT_TRUE(props.count("ItemIsMenu"));
  EXPECT_FALSE(g_variant_get_boolean(props["ItemIsMenu"].get()));

  ASSERT_TRUE(props.count("IconPixmap"));
  GVariant* pixmaps = props["IconPixmap"].get();
  ASSERT_GE(g_variant_n_children(pixmaps), 4u);
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    gint32 width = 0, height = 0;
    GVariant* raw = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &raw);
    OwnedVariant data(raw);
    gsize size = 0;
    const auto* bytes = static_cast<const guchar*>(g_variant_get_fixed_array(data.get(), &size, 1));
    // Fatal on purpose: the size proves that the centre pixel read below lies within the data. For
    // 22 x 22 that is offset (11 * 22 + 11) * 4 = 1012 of 1936 bytes.
    ASSERT_EQ(size, static_cast<gsize>(width) * height * 4) << width << "x" << height;
    // ARGB32 in network byte order: alpha first, straight (not premultiplied) colour.
    const int centre = ((height / 2) * width + width / 2) * 4;
    // The source is one solid colour, so scaling must not change it; the tolerance of 1 allows for
    // rounding.
    EXPECT_NEAR(bytes[centre + 0], 0xc0, 1) << width;
    EXPECT_NEAR(bytes[centre + 1], 0x11, 1) << width;
    EXPECT_NEAR(bytes[centre + 2], 0x22, 1) << width;
    EXPECT_NEAR(bytes[centre + 3], 0x33, 1) << width;
  }
}

TEST_F(TrayTest, MenuLayoutAndClicksThroughDbusmenu) {
  start_watcher();
  make_tray(options(3));
  tray_->set_visible(true);
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));
  ASSERT_TRUE(run_until([this] { return menu_on_bus(); }));

  Entry root = layout();
  ASSERT_EQ(root.children.size(), 5u);
  EXPECT_EQ(root.children[0].label, "Text translation");
  EXPECT_EQ(root.children[1].type, "separator");
  EXPECT_EQ(root.children[2].label, "Not now");
  EXPECT_FALSE(root.children[2].enabled);
  // A single underscore in a dbusmenu label marks the access key, so a literal one travels
  // doubled: "a_b" becomes "a__b".
  EXPECT_EQ(root.children[3].label, "a__b") << "an underscore is not a mnemonic";
  EXPECT_EQ(root.children[4].label, "Exit");

  struct Case {
    // Position among the root's children; the id that the click needs is looked up from the
    // layout.
    int index;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, {"text"}},  // an enabled item
      {2, {}},        // a disabled one: libdbusmenu passes the click on, the tray drops it
      {1, {}},        // a separator
      {4, {"quit"}},
  };
  for (const auto& c : cases) {
    clicks_.clear();
    Reply reply = click(root.children[c.index].id);
    EXPECT_EQ(reply.error, "");
    // Serves both kinds of case: an expected click has time to arrive, and so has one that should
    // have been dropped.
    run_for(50);
    EXPECT_EQ(clicks_, c.expected) << "entry " << c.index;
  }
}

TEST_F(TrayTest, AClickThatReplacesTheMenuIsSafeAndTheHostSeesTheNewMenu) {
  start_watcher();
  make_tray(options(4));
  tray_->set_visible(true);
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));
  ASSERT_TRUE(run_until([this] { return menu_on_bus(); }));
  // As a login change does: the click's handler builds the tray menu anew.
  route_->clicked = [this](const MenuItem& item, bool) {
    clicks_.push_back(item.id);
    Menu next;
    next.items = {MenuItem::item("login", "Log In")};
    // Runs inside the click's own handler, so the menu is replaced while one of its entries is
    // still being activated.
    tray_->set_menu(next);
  };
  Entry before = layout();
  ASSERT_FALSE(before.children.empty());
  click(before.children[0].id);
  ASSERT_TRUE(run_until([this] { return !clicks_.empty(); }));
  Entry after = layout();
  ASSERT_EQ(after.children.size(), 1u);
  EXPECT_EQ(after.children[0].label, "Log In");
  // Exactly one click: replacing the menu must not deliver the old one again or set off the new
  // entry.
  EXPECT_EQ(clicks_, std::vector<std::string>{"text"});
}

TEST_F(TrayTest, ActivateReachesTheCallbackAndContextMenuShowsTheMenu) {
  start_watcher();
  make_tray(options(5));
  tray_->set_visible(true);
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));

  EXPECT_EQ(
      item_call("org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 10, 10)).error, "");
  EXPECT_TRUE(run_until([this] { return activations_ == 1; }));
  // The reply is not looked at; what counts is that activations_ stays at 1 after the loop has
  // run.
  item_call("org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 10, 10));
  run_for(50);
  EXPECT_EQ(activations_, 1) << "a middle click is not the activation";

  EXPECT_EQ(
      item_call("org.kde.StatusNotifierItem", "ContextMenu", g_variant_new("(ii)", 10, 10)).error,
      "");
  EXPECT_TRUE(run_until([] { return shown_menu() != nullptr; }));
  EXPECT_NE(item_call("org.kde.StatusNotifierItem", "Activate", g_variant_new("(s)", "x")).error,
            "")
      << "arguments of the wrong type are refused";
}

TEST_F(TrayTest, WithoutAWatcherTheIconShowsUntilAWatcherAppears) {
  make_tray(options(6));
  EXPECT_EQ(tray_->backend(), TrayBackend::StatusIcon);
  ASSERT_NE(tray_->fallback(), nullptr);
  // The fallback icon exists as soon as this backend is chosen, but stays hidden until the tray is
  // made visible.
  EXPECT_FALSE(tray_->fallback()->shown());
  tray_->set_visible(true);
  EXPECT_TRUE(tray_->fallback()->shown());

  start_watcher();
  // Nobody calls set_visible again: the tray has to notice the watcher and carry its visible state
  // over by itself.
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));
  EXPECT_EQ(tray_->backend(), TrayBackend::StatusNotifier);
  EXPECT_FALSE(tray_->fallback()->shown()) << "shown once, not twice";

  // The watcher goes (the desktop's panel restarts) and comes back.
  watcher_.reset();
  ASSERT_TRUE(run_until([this] { return tray_->backend() == TrayBackend::StatusIcon; }));
  EXPECT_TRUE(tray_->fallback()->shown());
  start_watcher();
  ASSERT_TRUE(run_until([this] { return watcher_lists_item(); }));
  EXPECT_FALSE(tray_->fallback()->shown());
  // Asked of the item registered with the second watcher, so the menu has come through both
  // changes of backend.
  EXPECT_EQ(layout().children.size(), 5u) << "the menu survives the switches";
}

// Presses on the XEmbed icon as the tray would deliver them.
void press(StatusIconTray& tray, GdkEventType type, guint button) {
  const OwnedEvent event(gdk_event_new(type));
  GdkWindow* root = gdk_get_default_root_window();
  // The event holds a reference to its window and gives it back when it is freed.
  event->button.window = GDK_WINDOW(g_object_ref(root));
  event->button.button = button;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = event->button.x_root = 5;
  event->button.y = event->button.y_root = 5;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  // An event built by hand has no device; it gets the default seat's pointer, as a real press
  // would have.
  gdk_event_set_device(event.get(), gdk_seat_get_pointer(seat));
  gboolean handled = FALSE;
  // The signal returns a gboolean, so the emission needs a place to store it even though the
  // result is not used.
  g_signal_emit_by_name(tray.icon(), "button-press-event", event.get(), &handled);
}

TEST_F(TrayTest, TheIconsClicksMapToActivationAndMenu) {
  // The setting is global to the process and is not put back, so it also holds for tests that run
  // later.
  g_object_set(gtk_settings_get_default(), "gtk-double-click-time", kDoubleClickMs, nullptr);
  struct Case {
    const char* name;
    bool menu_on_left_click;
    // GDK reports a double click as press, press and then a 2BUTTON press, so the double-click
    // rows list all three.
    std::vector<std::pair<GdkEventType, guint>> presses;
    int activations;
    bool menu;
  };
  const Case cases[] = {
      {"double click",
       true,
       {{GDK_BUTTON_PRESS, 1}, {GDK_BUTTON_PRESS, 1}, {GDK_2BUTTON_PRESS, 1}},
       1,
       false},
      {"double click, other button",
       true,
       {{GDK_BUTTON_PRESS, 2}, {GDK_BUTTON_PRESS, 2}, {GDK_2BUTTON_PRESS, 2}},
       1,
       false},
      {"left click opening the menu", true, {{GDK_BUTTON_PRESS, 1}}, 0, true},
      {"left click, menu on the right only", false, {{GDK_BUTTON_PRESS, 1}}, 0, false},
      {"right click", false, {{GDK_BUTTON_PRESS, 3}}, 0, true},
  };
  int instance = 10;
  for (const auto& c : cases) {
    make_tray(options(instance++, c.menu_on_left_click));
    // No watcher is started in this test, so each tray falls back to the icon that the presses go
    // to.
    ASSERT_NE(tray_->fallback(), nullptr) << c.name;
    tray_->set_visible(true);
    activations_ = 0;
    // The main loop does not run between the presses, so no timer can fire in the middle of a
    // double click.
    for (const auto& [type, button] : c.presses) press(*tray_->fallback(), type, button);
    if (c.menu) {
      EXPECT_TRUE(run_until([] { return shown_menu() != nullptr; })) << c.name;
    } else {
      // Past the wait for a second press: a menu would be open by now.
      run_for(kDoubleClickMs * 3);
      EXPECT_EQ(shown_menu(), nullptr) << c.name;
    }
    EXPECT_EQ(activations_, c.activations) << c.name;
    close_menus();
    // Destroyed here because make_tray builds the new tray before it lets go of the old one; two
    // would exist for a moment.
    tray_.reset();
  }
}

TEST_F(TrayTest, TheIconsMenuItemsReachTheRoute) {
  make_tray(options(20, false));
  tray_->set_visible(true);
  press(*tray_->fallback(), GDK_BUTTON_PRESS, 3);
  ASSERT_TRUE(run_until([] { return shown_menu() != nullptr; }));
  // Frees the list only; the widgets stay with the menu. The separator is a child too, hence five
  // items.
  const OwnedList children(gtk_container_get_children(GTK_CONTAINER(shown_menu())));
  std::vector<GtkWidget*> items;
  for (GList* l = children.get(); l; l = l->next) items.push_back(GTK_WIDGET(l->data));
  ASSERT_EQ(items.size(), 5u);
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  // Checked without running the loop: the activation reaches the route before
  // gtk_menu_item_activate returns.
  EXPECT_EQ(clicks_, std::vector<std::string>{"text"});
  EXPECT_FALSE(gtk_widget_get_sensitive(items[2])) << "a disabled item cannot be chosen";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The key listener's tests talk to the display from threads of their own.
  platform::prepare_display_threads();
  // gtk_init_check reports a missing display instead of ending the process as gtk_init does; the
  // run then exits with 1 and counts as failed.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
