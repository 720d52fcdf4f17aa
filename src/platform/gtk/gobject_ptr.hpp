#pragma once
// Ownership of GObject references: a GObjectPtr holds one reference, takes another when copied
// and gives its own back when it goes.
#include <glib-object.h>

#include <utility>

namespace platform::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  // Takes over a reference the caller already owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr ptr;
    ptr.object_ = object;
    return ptr;
  }
  // Takes a reference of its own to an object owned elsewhere.
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>::adopt(object);
}

template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>::retain(object);
}

}  // namespace platform::gtk
