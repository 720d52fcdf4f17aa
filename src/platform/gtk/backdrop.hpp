#pragma once
// A screen's picture painted as a window's background, under its page: the page's transparent
// parts show it on any desktop, where a transparent window would show black without a
// compositing manager.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "gtk/glib_handles.hpp"
#include "platform/screen_grab.hpp"

namespace platform::gtk {

// From now on `window` paints `picture` under its contents, one picture pixel per display pixel
// from its top-left corner; null paints none. The window needs a visual with alpha (a transparent
// window's) for its contents to leave room for it. The window holds the picture until the next call
// or its end.
//
// With `view` (the window's web view, whose local pages the app: scheme serves), the picture is
// also the background of the view's pages, set by a style sheet of the view's own: the engine then
// draws every frame over the picture itself. Over transparent pixels it would keep what earlier
// frames left (a dragged box would smear), and without a compositing manager nothing clears them.
void set_backdrop(GtkWidget* window, WebKitWebView* view, ScreenPicturePtr picture);

// The path under which a window's view reads its backdrop, below the app: scheme's root.
inline constexpr std::string_view kBackdropPathPrefix = "/__backdrop/";

// The picture of the window's backdrop as an image file, when `path` names the current one; null
// otherwise (an earlier picture's path among them).
OwnedBytes backdrop_image(GtkWidget* window, std::string_view path);

}  // namespace platform::gtk
