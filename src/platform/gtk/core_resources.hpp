#pragma once
// The GTK side of the pages' resources: decoding pictures, pop-up menus over a window, page trays.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gtk/menu_widgets.hpp"
#include "platform/core/resources.hpp"

namespace platform::gtk {

// An encoded picture (any format GdkPixbuf reads) as RGBA; pictures past the resources' size
// limits are refused before their pixels are decoded.
std::variant<Image, std::string> decode_image(const std::string& bytes);

// Opens `menu` over `window`: at `at` (logical pixels of `page`, a widget inside the window) or at
// the pointer. False when the window is not on screen.
bool popup_menu(GtkWindow* window, GtkWidget* page, const Menu& menu, std::optional<Position> at,
                const std::shared_ptr<const MenuRoute>& route);

// A page tray as a status icon, separate from the program's own tray.
std::unique_ptr<resources::TrayView> make_status_tray(
    std::function<void(const resources::TrayEvent&)> on_event,
    std::shared_ptr<const MenuRoute> route);

}  // namespace platform::gtk
