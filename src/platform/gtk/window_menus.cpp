// Menu bars of the windows, and how the page resources (menus, trays, pictures) reach the windows.
#include "gtk/backend.hpp"
#include "gtk/core_resources.hpp"

namespace platform::gtk {

// The callbacks hold the app and a copy of the label, never a WindowRec, so a menu that outlives
// its window finds nothing on lookup instead of a stale pointer. The accelerator group is passed
// on as a raw pointer; for a menu bar the record owns it.
std::shared_ptr<const gtk::MenuRoute> GtkApp::menu_route(const std::string& label,
                                                         GtkAccelGroup* accelerators) {
  auto route = std::make_shared<gtk::MenuRoute>();
  // After the menu has closed: what a click leads to may rebuild the very menu that was clicked.
  route->clicked = [this](const MenuItem& item, bool checked) {
    if (item.resource) {
      std::optional<bool> state;
      if (item.kind == MenuItemKind::Check) state = checked;
      // The id and state are copied because the item may no longer exist when the queued work
      // runs.
      run_on_main([this, rid = item.resource, state] { resources_.menu_activated(rid, state); });
      return;
    }
    run_on_main([this, id = item.id] {
      if (menu_handler_) menu_handler_(*this, id);
    });
  };
  route->edit = [this, label](PredefinedItem role) {
    if (auto window = get_window(label)) window->editing_command(editing_command(role));
  };
  route->accelerators = accelerators;
  return route;
}

void GtkApp::make_tray() {
  gtk::TrayOptions options;
  options.id = setup_.tray.name;
  options.title = setup_.tray.title;
  options.icon_name = setup_.tray.name;
  auto icon = gtk::decode_image(setup_.tray_icon_png);
  // If the picture does not decode, `icon` stays unset and the tray has only the icon name.
  if (auto* pixels = std::get_if<Image>(&icon)) options.icon = std::move(*pixels);
  options.menu_on_left_click = setup_.tray.menu_on_left_click;
  tray_ = std::make_unique<gtk::Tray>(std::move(options), menu_route(setup_.tray.window), [this] {
    if (tray_handler_) tray_handler_(*this);
  });
  // The menu and visibility are kept in the app, so the new tray starts from the present values.
  tray_->set_menu(tray_menu_);
  tray_->set_visible(tray_visible_);
}

void GtkApp::show_menu_bar(WindowRec* rec) {
  if (rec->menubar) gtk_widget_destroy(rec->menubar);
  rec->menubar = nullptr;
  // These entries point at widgets of the bar just destroyed, so they must go before anyone looks
  // them up.
  rec->top_items.clear();
  // Without this the old menu's shortcuts would stay attached to the window.
  if (rec->accelerators) {
    gtk_window_remove_accel_group(rec->gtk, rec->accelerators.get());
    rec->accelerators.reset();
  }
  const std::optional<Menu>& menu = rec->page_menu ? rec->page_menu : rec->menu;
  if (!menu) return;
  rec->accelerators.reset(gtk_accel_group_new());
  gtk_window_add_accel_group(rec->gtk, rec->accelerators.get());
  rec->menubar = gtk_menu_bar_new();
  gtk::fill_menu_shell(GTK_MENU_SHELL(rec->menubar), menu->items,
                       menu_route(rec->label, rec->accelerators.get()));
  // set_menu_item_enabled searches the window's own menu, so page-menu widgets are kept out of
  // top_items, where an equal id would match them.
  if (!rec->page_menu) {
    const OwnedList children(gtk_container_get_children(GTK_CONTAINER(rec->menubar)));
    GList* child = children.get();
    // Items and widgets are walked in step, which relies on one child per item in the same order.
    // With a submenu followed by an item "x", the first round only advances and the second pairs
    // "x" with the second child.
    for (const auto& item : menu->items) {
      if (item.kind == MenuItemKind::Item && child)
        rec->top_items.emplace_back(item.id, GTK_WIDGET(child->data));
      child = child ? child->next : nullptr;
    }
  }
  gtk_box_pack_start(GTK_BOX(rec->box), rec->menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(rec->menubar);
}

bool ResourceHost::has_window(const std::string& label) const {
  return app_.find(label);
}

void ResourceHost::show_page_menu(const std::string& label, const std::optional<Menu>& menu) {
  WindowRec* rec = app_.find(label);
  if (!rec) return;
  // An empty menu here brings the window's own bar back.
  rec->page_menu = menu;
  app_.show_menu_bar(rec);
  if (app_.setup().on_page_menu) app_.setup().on_page_menu(app_, label);
}

bool ResourceHost::popup_menu(const std::string& label, const Menu& menu,
                              std::optional<Position> at) {
  WindowRec* rec = app_.find(label);
  return rec && gtk::popup_menu(rec->gtk, GTK_WIDGET(rec->view), menu, at, app_.menu_route(label));
}

std::unique_ptr<resources::TrayView> ResourceHost::create_tray(resources::Rid rid,
                                                               const std::string& label) {
  // The callback captures the app rather than this host, so it does not depend on the host's
  // lifetime.
  GtkApp& app = app_;
  return gtk::make_status_tray(
      [&app, rid](const resources::TrayEvent& event) {
        app.page_resources().tray_event(rid, event);
      },
      app_.menu_route(label));
}

void ResourceHost::send_channel(const resources::Owner& owner, std::uint64_t channel,
                                const std::string& payload_json) {
  // top_origin stays empty; the label, document and token are what tie the message to the page
  // that made the channel.
  app_.send_channel(Caller{owner.label, owner.origin, owner.document, owner.token}, channel,
                    payload_json);
}

}  // namespace platform::gtk
