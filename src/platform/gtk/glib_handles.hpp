#pragma once
// Owners for what the GTK backend gets from GLib, GIO, GTK and WebKit and must give back: the GLib
// owners of platform/glib_owned.hpp under this namespace, the engine's own reference-counted
// types, parsed bus interfaces, toolkit events, drawing surfaces, event sources and the ids of bus
// names, name watches and exported objects. Each gives its resource back when it goes, so nothing
// in the backend is released by hand.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "platform/glib_owned.hpp"

namespace platform::gtk {

using glib::adopt;
using glib::FreeWith;
using glib::Owned;
using glib::OwnedBytes;
using glib::OwnedError;
using glib::OwnedList;
using glib::OwnedString;
using glib::OwnedStringList;
using glib::OwnedUri;
using glib::OwnedVariant;
using glib::retain;
using glib::sink;

using OwnedUserScript = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;
using OwnedStyleSheet =
    std::unique_ptr<WebKitUserStyleSheet, FreeWith<webkit_user_style_sheet_unref>>;
using OwnedFeatureList = std::unique_ptr<WebKitFeatureList, FreeWith<webkit_feature_list_unref>>;
using OwnedNodeInfo = std::unique_ptr<GDBusNodeInfo, FreeWith<g_dbus_node_info_unref>>;
using OwnedEvent = std::unique_ptr<GdkEvent, FreeWith<gdk_event_free>>;
using OwnedSurface = std::unique_ptr<cairo_surface_t, FreeWith<cairo_surface_destroy>>;

// A numeric id that must be given back through `Release` (0: none).
template <void (*Release)(guint)>
class ScopedId {
 public:
  ScopedId() = default;
  explicit ScopedId(guint id) : id_(id) {}
  ScopedId(ScopedId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  ScopedId& operator=(ScopedId&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ScopedId() { reset(); }

  void reset() {
    if (id_) Release(std::exchange(id_, 0));
  }
  // Forgets the id without giving it back: for a one-shot source that has just run.
  void forget() { id_ = 0; }
  guint get() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

inline void remove_source(guint id) {
  g_source_remove(id);
}
using SourceId = ScopedId<remove_source>;
using NameOwnerId = ScopedId<g_bus_unown_name>;
using NameWatchId = ScopedId<g_bus_unwatch_name>;

// An object exported on a connection, taken off it when this goes.
class ExportedObject {
 public:
  ExportedObject() = default;
  ExportedObject(GDBusConnection* connection, guint id)
      : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), id_(id) {}
  ExportedObject(ExportedObject&& other) noexcept
      : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0)) {}
  ExportedObject& operator=(ExportedObject&& other) noexcept {
    if (this != &other) {
      reset();
      connection_ = std::move(other.connection_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ExportedObject() { reset(); }

  void reset() {
    if (connection_ && id_) g_dbus_connection_unregister_object(connection_.get(), id_);
    connection_.reset();
    id_ = 0;
  }
  GDBusConnection* connection() const { return connection_.get(); }
  explicit operator bool() const { return connection_ && id_; }

 private:
  Owned<GDBusConnection> connection_;
  guint id_ = 0;
};

}  // namespace platform::gtk
