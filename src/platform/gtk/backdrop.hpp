#pragma once
// A screen's picture painted as a window's background, under its page: the page's transparent
// parts show it on any desktop, where a transparent window would show black without a
// compositing manager.
#include <gtk/gtk.h>

#include "platform/screen_grab.hpp"

namespace platform::gtk {

// From now on `window` paints `picture` under its contents, one picture pixel per display pixel
// from its top-left corner; null paints none. The window needs a visual with alpha (a transparent
// window's) for its contents to leave room for it. The window holds the picture until the next call
// or its end.
void set_backdrop(GtkWidget* window, ScreenPicturePtr picture);

}  // namespace platform::gtk
