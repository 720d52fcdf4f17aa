#pragma once
// Requests to the X server that may fail (a window gone meanwhile) without ending the program.
#include <gdk/gdkx.h>

namespace platform::x11 {

// The server's errors while the trap is set are collected instead of ending the program.
class ErrorTrap {
 public:
  explicit ErrorTrap(GdkDisplay* display) : display_(display) {
    gdk_x11_display_error_trap_push(display_);
  }
  ~ErrorTrap() {
    if (!popped_) gdk_x11_display_error_trap_pop_ignored(display_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server; true when none of the requests since the push failed.
  bool clean() {
    popped_ = true;
    return gdk_x11_display_error_trap_pop(display_) == 0;
  }

 private:
  GdkDisplay* display_;
  bool popped_ = false;
};

}  // namespace platform::x11
