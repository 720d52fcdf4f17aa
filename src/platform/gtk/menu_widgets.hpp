#pragma once
// The one place where menu data becomes GTK widgets: windows' menu bars, pop-up menus and the
// menus of page trays.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "gtk/glib_handles.hpp"
#include "platform/image.hpp"
#include "platform/menu.hpp"

namespace platform::gtk {

// Where the items of one built menu act.
struct MenuRoute {
  // A plain, check or icon item was activated (`checked`: a check item's state after the click).
  // Runs inside the menu's signal, so whatever rebuilds menus must wait for the main loop.
  std::function<void(const MenuItem& item, bool checked)> clicked;
  // A predefined edit item was activated.
  std::function<void(PredefinedItem role)> edit;
  // Binds the items' accelerators (a window's menu bar); none: they are only shown.
  GtkAccelGroup* accelerators = nullptr;
};

// Appends the widgets of `items` to a menu bar or a menu.
void fill_menu_shell(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                     const std::shared_ptr<const MenuRoute>& route);

// A pop-up menu that destroys itself once it has closed.
GtkMenu* transient_menu(const Menu& menu, const std::shared_ptr<const MenuRoute>& route);

// A new GdkPixbuf of the picture; none for an empty one.
Owned<GdkPixbuf> pixbuf_from_image(const Image& image);

}  // namespace platform::gtk
