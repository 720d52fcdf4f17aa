#pragma once
// A hidden window's first picture. The engine draws nothing for a view whose window is hidden, and
// once the window is mapped its first frames still show what it drew last (the bare page, or the
// page as it was at the last showing). A picture of the page taken while the window is hidden,
// painted over the view from the map until the engine has drawn a frame itself, makes the first
// frame on the screen the page as it is.
#include <webkit2/webkit2.h>

#include <functional>

namespace platform::gtk {

// Takes the picture of `view`'s page as it is now, which the view paints over its contents from
// its next map until the engine has drawn a frame after it; then runs `then`. A view hidden again
// before it was mapped drops the picture. Without a picture (the engine could not take one),
// `then` runs all the same.
void take_first_picture(WebKitWebView* view, std::function<void()> then);

}  // namespace platform::gtk
