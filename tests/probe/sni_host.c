/* A desktop's side of the tray for the e2e tests, on the session bus of $DBUS_SESSION_BUS_ADDRESS.
 *
 *   sni_host watch              the StatusNotifier watcher: prints {"event":"ready"} once it owns
 *                               its name, then {"event":"registered"|"unregistered","service":S}
 *   sni_host props SERVICE      the item's properties: Id, Title, Status, IconName, ItemIsMenu,
 *                               Menu and the sizes of IconPixmap
 *   sni_host layout SERVICE     the top level of the item's menu: [{"id","type","label","enabled"}]
 *   sni_host click SERVICE ID   a click on the menu entry ID, as a host sends it
 *   sni_host activate SERVICE   the host's primary click on the item
 *   sni_host settle PID         waits until the process PID has exported its item on this bus
 *                               (it does so once it knows whether a watcher runs), calls it once
 *                               more, then passes the watcher's barrier if a watcher runs: the
 *                               watcher prints {"event":"barrier"} after anything the item sent
 *                               it before; prints {"ok":true,"connection":NAME}
 *
 * Each call prints one JSON line and ends with 0, or prints {"error":...} and ends with 1. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

/* watch() exports the two interfaces on one object with one set of handlers. GDBus checks calls
   against this description before it runs a handler, so a method or property has to be declared
   here as well as handled below. The second interface is no part of the tray protocol: it serves
   settle(). */
static const char* watcher_xml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' "
    "direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "</interface>"
    "<interface name='org.tarova.test.Barrier'><method name='Pass'/></interface>"
    "</node>";

/* The bus names of the registered items, as strings the array owns, in order of registration and
   without duplicates. watch() creates it before it exports the objects whose handlers read it; the
   other commands leave it NULL. */
static GPtrArray* items;

static void print_json_string(GString* out, const char* text) {
  g_string_append_c(out, '"');
  /* Unsigned, because with a signed char the bytes of a multibyte UTF-8 character would be
     negative and count as control characters below. */
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p == '"' || *p == '\\')
      g_string_append_printf(out, "\\%c", *p);
    else if (*p < 0x20)
      g_string_append_printf(out, "\\u%04x", *p);
    else
      g_string_append_c(out, (char)*p);
  }
  g_string_append_c(out, '"');
}

static void print_event(const char* event, const char* service) {
  GString* out = g_string_new("{\"event\":");
  print_json_string(out, event);
  if (service) {
    g_string_append(out, ",\"service\":");
    print_json_string(out, service);
  }
  g_string_append(out, "}\n");
  fputs(out->str, stdout);
  /* The watcher goes on running after each line, so a reader at the other end of a pipe would
     otherwise wait until the buffer filled. */
  fflush(stdout);
  g_string_free(out, TRUE);
}

static gboolean listed(const char* service) {
  for (guint i = 0; i < items->len; ++i)
    if (strcmp(g_ptr_array_index(items, i), service) == 0) return TRUE;
  return FALSE;
}

/* Serves both interfaces and tells calls apart by method name alone. RegisterStatusNotifierHost
   matches no branch: it is acknowledged and leaves no trace. */
static void on_method(GDBusConnection* connection, const gchar* sender, const gchar* path,
                      const gchar* interface, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
  (void)path;
  (void)data;
  if (strcmp(method, "Pass") == 0) {
    /* Printed before the reply goes out, so the line is already written when the caller's Pass
       returns. */
    print_event("barrier", NULL);
  } else if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = NULL;
    g_variant_get(parameters, "(&s)", &service);
    /* An item may register with an object path instead of a bus name; it is then listed under the
       caller's unique name. A service of "/Some/Path" sent by ":1.42" is recorded as ":1.42". */
    const char* name = service[0] == '/' ? sender : service;
    /* A repeated registration is answered like the first but gives no second event or signal.
       on_owner_changed relies on this when it stops at its first match. */
    if (!listed(name)) {
      /* The string is borrowed from the call's parameters or is the sender's name, neither of
         which outlives the call, hence the copy. */
      g_ptr_array_add(items, g_strdup(name));
      print_event("registered", name);
      g_dbus_connection_emit_signal(connection, NULL, "/StatusNotifierWatcher", interface,
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", name),
                                    NULL);
    }
  }
  /* Reached on each branch, since a caller left without an answer would block until its timeout.
     NULL stands for the empty result, which fits because none of the declared methods returns a
     value. */
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_property(GDBusConnection* connection, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* property, GError** error,
                             gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)error, (void)data;
  if (strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  /* The array has no terminating NULL, so its length is passed explicitly; with no items the
     result is an empty list. */
  if (strcmp(property, "RegisteredStatusNotifierItems") == 0)
    return g_variant_new_strv((const gchar* const*)items->pdata, items->len);
  /* What remains of the declared properties is IsStatusNotifierHostRegistered: items are told that
     a host is there to show them. */
  return g_variant_new_boolean(TRUE);
}

/* An item does not sign off with the watcher. Its departure shows when the bus reports that the
   name it is listed under has lost its owner, which also happens when its process dies. */
static void on_owner_changed(GDBusConnection* connection, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* signal, GVariant* parameters,
                             gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)signal, (void)data;
  const gchar *name = NULL, *old_owner = NULL, *new_owner = NULL;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  /* A new owner means that the name has just appeared or has passed to another connection; in both
     cases the list stays as it is. */
  if (*new_owner != '\0') return;
  for (guint i = 0; i < items->len; ++i) {
    if (strcmp(g_ptr_array_index(items, i), name) == 0) {
      print_event("unregistered", name);
      g_ptr_array_remove_index(items, i);
      return;
    }
  }
}

static void on_acquired(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  print_event("ready", NULL);
}

/* GDBus calls this when the name cannot be had, as when another watcher already owns it, and also
   when the connection closes. `data` is the loop that watch() runs, so quitting it ends the
   command. */
static void on_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)name;
  print_event("lost", NULL);
  g_main_loop_quit(data);
}

/* Runs until on_lost quits the loop, so its return value is always the failure code. The list, the
   objects and the subscription are set up before the name is requested: a client that sees the
   name finds the object in place, and the departure of an item it registers is noticed. */
static int watch(GDBusConnection* connection) {
  static const GDBusInterfaceVTable vtable = {on_method, on_property, NULL, {0}};
  items = g_ptr_array_new_with_free_func(g_free);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher_xml, NULL);
  /* The bound is the number of interfaces in watcher_xml and has to change along with it. */
  for (int i = 0; i < 2; ++i)
    g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[i],
                                      &vtable, NULL, NULL, NULL);
  /* No filter on the name (the NULL after the path), because items may be listed under well-known
     or unique names not known in advance. */
  g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                     "NameOwnerChanged", "/org/freedesktop/DBus", NULL,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name_on_connection(connection, "org.kde.StatusNotifierWatcher",
                               G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, on_lost, loop, NULL);
  g_main_loop_run(loop);
  return 1;
}

/* Reports on standard output, where the results go too, and returns 1 so that callers can end with
   `return fail(...)`. Without a GError the text ends in "failed": fail("usage", NULL) prints
   {"error":"usage: failed"}. */
static int fail(const char* what, GError* error) {
  GString* out = g_string_new("{\"error\":");
  gchar* text = g_strdup_printf("%s: %s", what, error ? error->message : "failed");
  print_json_string(out, text);
  g_string_append(out, "}\n");
  fputs(out->str, stdout);
  g_free(text);
  g_string_free(out, TRUE);
  return 1;
}

/* Blocks for at most 5 seconds. Returns the reply tuple, which the caller owns, or NULL with
   `error` set if one was passed. Floating `parameters` are consumed. */
static GVariant* call(GDBusConnection* connection, const char* service, const char* path,
                      const char* interface, const char* method, GVariant* parameters,
                      GError** error) {
  return g_dbus_connection_call_sync(connection, service, path, interface, method, parameters, NULL,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, NULL, error);
}

static int props(GDBusConnection* connection, const char* service) {
  GError* error = NULL;
  GVariant* reply =
      call(connection, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
           g_variant_new("(s)", "org.kde.StatusNotifierItem"), &error);
  if (!reply) return fail("GetAll", error);
  GVariant* dict = g_variant_get_child_value(reply, 0);
  GString* out = g_string_new("{");
  const char* texts[] = {"Id", "Title", "Status", "IconName", "Category"};
  for (size_t i = 0; i < G_N_ELEMENTS(texts); ++i) {
    const gchar* value = NULL;
    /* The lookup also fails when the property has another type than string, so absent and mistyped
       values both print as "". */
    if (!g_variant_lookup(dict, texts[i], "&s", &value)) value = "";
    g_string_append_printf(out, "\"%s\":", texts[i]);
    print_json_string(out, value);
    g_string_append_c(out, ',');
  }
  /* A failed lookup leaves the variable untouched, so an item without the property is reported as
     true. */
  gboolean is_menu = TRUE;
  g_variant_lookup(dict, "ItemIsMenu", "b", &is_menu);
  const gchar* menu = "";
  /* An object path, not a string: the "&s" lookup of the loop above would not find it. */
  g_variant_lookup(dict, "Menu", "&o", &menu);
  g_string_append_printf(out, "\"ItemIsMenu\":%s,\"Menu\":", is_menu ? "true" : "false");
  print_json_string(out, menu);
  g_string_append(out, ",\"IconPixmap\":[");
  /* NULL when the item offers no pixmaps, which the loop condition turns into an empty list. */
  GVariant* pixmaps = g_variant_lookup_value(dict, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  for (gsize i = 0; pixmaps && i < g_variant_n_children(pixmaps); ++i) {
    gint32 width = 0, height = 0;
    GVariant* bytes = NULL;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
    /* Only the byte count is printed, enough to compare with the dimensions: at 4 bytes a pixel,
       22 x 22 gives 1936. */
    g_string_append_printf(out, "%s{\"width\":%d,\"height\":%d,\"bytes\":%" G_GSIZE_FORMAT "}",
                           i ? "," : "", width, height, g_variant_n_children(bytes));
    g_variant_unref(bytes);
  }
  g_string_append(out, "]}\n");
  fputs(out->str, stdout);
  return 0;
}

static int layout(GDBusConnection* connection, const char* service) {
  GError* error = NULL;
  /* Asks from the root (id 0) to unlimited depth (-1), with an empty name list meaning all
     properties. The reply holds a revision and then the root node, itself made of id, properties
     and children; hence the indexes 1 and 2 below. Deeper levels arrive too but are not printed. */
  GVariant* reply = call(connection, service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(NULL, 0)), &error);
  if (!reply) return fail("GetLayout", error);
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  GString* out = g_string_new("{\"items\":[");
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    /* The children are an array of variants, so each node has to be unwrapped before its fields
       can be read. */
    GVariant* entry = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = NULL;
    g_variant_get_child(entry, 0, "i", &id);
    properties = g_variant_get_child_value(entry, 1);
    /* dbusmenu leaves out properties that have their default value, so these initial values are
       the protocol's defaults. An entry that sends only a label prints as a standard, enabled,
       visible one. */
    const gchar *type = "standard", *label = "";
    gboolean enabled = TRUE, visible = TRUE;
    g_variant_lookup(properties, "type", "&s", &type);
    g_variant_lookup(properties, "label", "&s", &label);
    g_variant_lookup(properties, "enabled", "b", &enabled);
    g_variant_lookup(properties, "visible", "b", &visible);
    g_string_append_printf(out, "%s{\"id\":%d,\"type\":", i ? "," : "", id);
    print_json_string(out, type);
    g_string_append(out, ",\"label\":");
    print_json_string(out, label);
    g_string_append_printf(out, ",\"enabled\":%s,\"visible\":%s}", enabled ? "true" : "false",
                           visible ? "true" : "false");
    /* `type` and `label` may point into this dictionary, so it is released only after they are
       printed. */
    g_variant_unref(properties);
    g_variant_unref(entry);
    g_variant_unref(boxed);
  }
  g_string_append(out, "]}\n");
  fputs(out->str, stdout);
  return 0;
}

/* Sends a "clicked" event with a dummy value and timestamp 0. An ID that does not start with a
   number parses as 0, the menu's root. The "ok" says that the item answered the event, not that
   the action it started is finished. */
static int click(GDBusConnection* connection, const char* service, const char* id) {
  GError* error = NULL;
  GVariant* reply = call(connection, service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", (gint32)g_ascii_strtoll(id, NULL, 10), "clicked",
                                       g_variant_new_int32(0), 0u),
                         &error);
  if (!reply) return fail("Event", error);
  fputs("{\"ok\":true}\n", stdout);
  return 0;
}

static int activate(GDBusConnection* connection, const char* service) {
  GError* error = NULL;
  /* The arguments are the screen position of the click, a hint for placing windows; here it is the
     origin. */
  GVariant* reply = call(connection, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                         "Activate", g_variant_new("(ii)", 0, 0), &error);
  if (!reply) return fail("Activate", error);
  fputs("{\"ok\":true}\n", stdout);
  return 0;
}

/* A cheap question that only a connection exporting the item can answer. item_connection uses it
   to find the item, settle as its second call. */
static GVariant* item_id(GDBusConnection* connection, const char* name, GError** error) {
  return call(connection, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
              g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), error);
}

/* The bus connection of process `pid` that answers for the item, or NULL for none yet. */
static gchar* item_connection(GDBusConnection* connection, guint32 pid) {
  GVariant* names = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", NULL, NULL);
  if (!names) return NULL;
  gchar* found = NULL;
  GVariantIter* iter = NULL;
  const gchar* name = NULL;
  g_variant_get(names, "(as)", &iter);
  while (!found && g_variant_iter_next(iter, "&s", &name)) {
    /* Each connection has one unique name, starting with ':'; well-known names would only lead to
       the same connections again. */
    if (name[0] != ':') continue;
    GVariant* owner =
        call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", name), NULL);
    guint32 owner_pid = 0;
    /* A connection may have gone since the names were listed. The pid then stays 0 and the name is
       passed over. */
    if (owner) {
      g_variant_get(owner, "(u)", &owner_pid);
      g_variant_unref(owner);
    }
    if (owner_pid != pid) continue;
    /* A process can hold several connections to the bus, so a matching pid is not enough: the one
       wanted is the one that answers for the item. */
    GVariant* id = item_id(connection, name, NULL);
    if (id) {
      found = g_strdup(name);
      g_variant_unref(id);
    }
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return found;
}

/* The item is exported in the handler that learns whether a watcher runs, before anything that
 * handler goes on to do (ask for the item's bus name, say); a call that it answers is answered
 * after that handler. Every bus message that reached the program before the second call (the
 * reply to that name request among them) has its handler run on the program's main loop before
 * the second call is answered, so what those handlers sent (the registration with the watcher)
 * went out on the same connection first. The watcher gets that before the barrier call, which
 * is sent after the answer. */
static int settle(GDBusConnection* connection, const char* pid_text) {
  const guint32 pid = (guint32)g_ascii_strtoull(pid_text, NULL, 10);
  const gint64 deadline = g_get_monotonic_time() + 25 * G_USEC_PER_SEC;
  gchar* item = NULL;
  /* The deadline is checked after a failed search, so at least one is made. A search can itself
     take time, as each call in it may wait up to its own timeout. */
  while (!(item = item_connection(connection, pid))) {
    if (g_get_monotonic_time() > deadline) return fail("no item of that process on the bus", NULL);
    g_usleep(20 * 1000);
  }
  GError* error = NULL;
  GVariant* again = item_id(connection, item, &error);
  if (!again) return fail("the second call", error);
  g_variant_unref(again);
  GVariant* owner =
      call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), &error);
  if (!owner) return fail("NameHasOwner", error);
  gboolean watched = FALSE;
  g_variant_get(owner, "(b)", &watched);
  g_variant_unref(owner);
  /* With no watcher there is nothing to order against and nobody to answer Pass, so the barrier is
     skipped and the answer to the second call suffices. */
  if (watched) {
    GVariant* passed = call(connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.tarova.test.Barrier", "Pass", NULL, &error);
    if (!passed) return fail("the watcher's barrier", error);
    g_variant_unref(passed);
  }
  GString* out = g_string_new("{\"ok\":true,\"connection\":");
  /* This is the unique name found above, usable as SERVICE for props, which looks for the item at
     the same path. */
  print_json_string(out, item);
  g_string_append(out, "}\n");
  fputs(out->str, stdout);
  g_string_free(out, TRUE);
  g_free(item);
  return 0;
}

/* The connection comes first, so without a session bus even a wrong command line reports the bus
   error. A command with too few arguments matches no line below and ends in the usage error. */
int main(int argc, char** argv) {
  GError* error = NULL;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!connection) return fail("session bus", error);
  const char* command = argc > 1 ? argv[1] : "";
  if (strcmp(command, "watch") == 0) return watch(connection);
  if (argc > 2 && strcmp(command, "props") == 0) return props(connection, argv[2]);
  if (argc > 2 && strcmp(command, "layout") == 0) return layout(connection, argv[2]);
  if (argc > 3 && strcmp(command, "click") == 0) return click(connection, argv[2], argv[3]);
  if (argc > 2 && strcmp(command, "activate") == 0) return activate(connection, argv[2]);
  if (argc > 2 && strcmp(command, "settle") == 0) return settle(connection, argv[2]);
  return fail("usage", NULL);
}
