#pragma once
// The screen-capture facility on X11: the RandR monitors as screens, grabs of the root window
// (shared memory where the server offers it) on GDK's own display connection.
#include <memory>

#include "platform/screen_grab.hpp"

namespace platform::x11 {

std::unique_ptr<ScreenGrab> make_screen_grab();

}  // namespace platform::x11
