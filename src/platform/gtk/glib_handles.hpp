#pragma once
// Owners for what GLib hands out and wants back: object references, variants, event sources and
// the ids of bus names, name watches and exported objects. Each gives its resource back when it
// goes, so nothing in the tray is released by hand.
#include <gio/gio.h>

#include <memory>
#include <utility>

namespace platform::gtk {

struct UnrefObject {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// One reference to a GObject.
template <class T>
using Owned = std::unique_ptr<T, UnrefObject>;

struct UnrefVariant {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
// One reference to a variant, sunk when it was floating.
using OwnedVariant = std::unique_ptr<GVariant, UnrefVariant>;
inline OwnedVariant sink(GVariant* value) {
  return OwnedVariant(g_variant_ref_sink(value));
}

struct FreeError {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, FreeError>;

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
