#include "gtk/menu_widgets.hpp"

namespace platform::gtk {

namespace {

// Menu pictures are shown at this size (logical pixels), whatever size the page gave.
constexpr int kMenuIconSize = 16;

// What an item's "activate" signal needs: the item without its entries and picture.
struct ItemTarget {
  MenuItem item;
  std::shared_ptr<const MenuRoute> route;
};

GdkModifierType modifiers_of(const Accelerator& accelerator) {
  guint mods = 0;
  if (accelerator.modifiers & Accelerator::kShift) mods |= GDK_SHIFT_MASK;
  if (accelerator.modifiers & Accelerator::kControl) mods |= GDK_CONTROL_MASK;
  if (accelerator.modifiers & Accelerator::kAlt) mods |= GDK_MOD1_MASK;
  if (accelerator.modifiers & Accelerator::kSuper) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// Shows the accelerator beside the item's text, and binds it when the route has a group.
void add_accelerator(GtkWidget* widget, GtkWidget* label, const Accelerator& accelerator, bool bind,
                     const MenuRoute& route) {
  const guint key = gdk_keyval_from_name(accelerator.key.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return;
  const GdkModifierType mods = modifiers_of(accelerator);
  if (bind && route.accelerators) {
    gtk_widget_add_accelerator(widget, "activate", route.accelerators, key, mods,
                               GTK_ACCEL_VISIBLE);
  } else if (GTK_IS_ACCEL_LABEL(label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  }
}

// An item whose text sits beside a picture.
GtkWidget* icon_item(const MenuItem& item, GtkWidget** label) {
  GtkWidget* widget = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  Owned<GdkPixbuf> scaled;
  if (const Owned<GdkPixbuf> pixbuf = pixbuf_from_image(item.icon))
    scaled.reset(
        gdk_pixbuf_scale_simple(pixbuf.get(), kMenuIconSize, kMenuIconSize, GDK_INTERP_BILINEAR));
  if (scaled)
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled.get()), FALSE, FALSE, 0);
  *label = gtk_accel_label_new(item.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(*label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(*label), widget);
  gtk_box_pack_start(GTK_BOX(box), *label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  return widget;
}

void connect_activate(GtkWidget* widget, const MenuItem& item,
                      const std::shared_ptr<const MenuRoute>& route) {
  MenuItem target = item;
  target.items.clear();
  target.icon = {};
  g_object_set_data_full(G_OBJECT(widget), "didi-menu-target",
                         new ItemTarget{std::move(target), route},
                         [](gpointer data) { delete static_cast<ItemTarget*>(data); });
  g_signal_connect(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer) {
        auto* t =
            static_cast<ItemTarget*>(g_object_get_data(G_OBJECT(menu_item), "didi-menu-target"));
        if (!t) return;
        if (t->item.kind == MenuItemKind::Predefined) {
          if (t->route->edit) t->route->edit(t->item.role);
          return;
        }
        const bool checked = GTK_IS_CHECK_MENU_ITEM(menu_item) &&
                             gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(menu_item));
        if (t->route->clicked) t->route->clicked(t->item, checked);
      }),
      nullptr);
}

GtkWidget* menu_widget(const MenuItem& item, const std::shared_ptr<const MenuRoute>& route) {
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;
  switch (item.kind) {
    case MenuItemKind::Separator:
      return gtk_separator_menu_item_new();
    case MenuItemKind::Submenu: {
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      GtkWidget* submenu = gtk_menu_new();
      fill_menu_shell(GTK_MENU_SHELL(submenu), item.items, route);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      gtk_widget_set_sensitive(widget, item.enabled);
      return widget;
    }
    case MenuItemKind::Check:
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      // Before the signal is connected: setting the state activates the item.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      break;
    case MenuItemKind::Icon:
      widget = icon_item(item, &label);
      break;
    case MenuItemKind::Item:
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      break;
    case MenuItemKind::Predefined: {
      std::string text = item.text.empty() ? default_text(item.role) : item.text;
      widget = gtk_menu_item_new_with_label(text.c_str());
      break;
    }
  }
  if (!label) label = gtk_bin_get_child(GTK_BIN(widget));
  // The web view handles the edit keys itself: a predefined item's keys are only shown.
  if (item.kind == MenuItemKind::Predefined)
    add_accelerator(widget, label, predefined_accelerator(item.role), false, *route);
  else if (item.accelerator)
    add_accelerator(widget, label, *item.accelerator, true, *route);
  connect_activate(widget, item, route);
  gtk_widget_set_sensitive(widget, item.enabled);
  return widget;
}

// A menu bar acts on a top-level item without a submenu only when the button comes up half a
// second or more after it went down, or at a second click: it takes a quick click for the start of
// a drag through its menus. Such an item has nothing to open, so the release over it is the click.
gboolean on_bar_item_release(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != GDK_BUTTON_PRIMARY || !gtk_widget_is_sensitive(widget)) return FALSE;
  // Where the button came up, against the item: the release may be reported to the window where
  // the press began.
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &origin_x, &origin_y);
  const double x = event->x_root - origin_x - area.x;
  const double y = event->y_root - origin_y - area.y;
  if (x < 0 || y < 0 || x >= area.width || y >= area.height) return FALSE;
  GtkWidget* bar = gtk_widget_get_parent(widget);
  if (!GTK_IS_MENU_SHELL(bar)) return FALSE;
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(bar), widget, TRUE);
  return TRUE;
}

void act_on_release(GtkWidget* widget) {
  g_signal_connect(widget, "button-release-event", G_CALLBACK(on_bar_item_release), nullptr);
}

}  // namespace

void fill_menu_shell(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                     const std::shared_ptr<const MenuRoute>& route) {
  const bool bar = GTK_IS_MENU_BAR(shell);
  for (const auto& item : items) {
    GtkWidget* widget = menu_widget(item, route);
    if (bar && item.kind != MenuItemKind::Submenu && item.kind != MenuItemKind::Separator)
      act_on_release(widget);
    gtk_menu_shell_append(shell, widget);
  }
}

GtkMenu* transient_menu(const Menu& menu, const std::shared_ptr<const MenuRoute>& route) {
  GtkWidget* widget = gtk_menu_new();
  fill_menu_shell(GTK_MENU_SHELL(widget), menu.items, route);
  gtk_widget_show_all(widget);
  // Gone once closed; later than "deactivate", which comes before the chosen item's "activate".
  g_signal_connect(widget, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer data) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(data));
                           return G_SOURCE_REMOVE;
                         },
                         // The source holds the menu until it has run.
                         g_object_ref(shell), g_object_unref);
                   }),
                   nullptr);
  return GTK_MENU(widget);
}

Owned<GdkPixbuf> pixbuf_from_image(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return {};
  const OwnedBytes bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return Owned<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                    image.width, image.height, image.width * 4));
}

}  // namespace platform::gtk
