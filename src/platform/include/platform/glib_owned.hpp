#pragma once
// Owners for what GLib hands out and wants back: object references, variants, errors, strings,
// string arrays, lists, byte buffers, checksums, parsed addresses, main contexts and event sources.
// Each gives its resource back when it goes, so nothing is released by hand. GLib only: code
// without a display includes it too.
#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace platform::glib {

// One reference to a GObject. A copy takes a reference of its own, so an owner can ride in a
// copyable callback.
template <class T>
class Owned {
 public:
  Owned() = default;
  Owned(std::nullptr_t) {}
  // Takes over a reference the caller already owns (a "transfer full" return value).
  explicit Owned(T* object) : object_(object) {}
  Owned(const Owned& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Owned() { reset(); }

  void reset(T* object = nullptr) {
    if (T* old = std::exchange(object_, object)) g_object_unref(old);
  }
  // Hands the reference to a call that takes it over.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Takes over a reference the caller already owns.
template <class T>
Owned<T> adopt(T* object) {
  return Owned<T>(object);
}

// Takes a reference of its own to an object owned elsewhere.
template <class T>
Owned<T> retain(T* object) {
  if (object) g_object_ref(object);
  return Owned<T>(object);
}

// The deleter that gives a pointer back through `Free`.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};

// One reference to a variant, sunk when it was floating.
using OwnedVariant = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;
inline OwnedVariant sink(GVariant* value) {
  return OwnedVariant(g_variant_ref_sink(value));
}

using OwnedError = std::unique_ptr<GError, FreeWith<g_error_free>>;
// A string GLib allocated ("transfer full" gchar*).
using OwnedString = std::unique_ptr<gchar, FreeWith<g_free>>;
// A NULL-terminated array of such strings.
using OwnedStrv = std::unique_ptr<gchar*, FreeWith<g_strfreev>>;
using OwnedBytes = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using OwnedChecksum = std::unique_ptr<GChecksum, FreeWith<g_checksum_free>>;
using OwnedUri = std::unique_ptr<GUri, FreeWith<g_uri_unref>>;

using OwnedMainContext = std::unique_ptr<GMainContext, FreeWith<g_main_context_unref>>;

inline void destroy_source(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}
// An event source attached to a context: taken off it, and its reference given back, when this
// goes.
using AttachedSource = std::unique_ptr<GSource, FreeWith<destroy_source>>;

// A list whose links are owned, not what they point at ("transfer container").
using OwnedList = std::unique_ptr<GList, FreeWith<g_list_free>>;

inline void free_string_list(GSList* list) {
  g_slist_free_full(list, g_free);
}
// A list of strings that are owned with it.
using OwnedStringList = std::unique_ptr<GSList, FreeWith<free_string_list>>;

}  // namespace platform::glib
