#pragma once
// A menu as plain data: what the program builds and the framework shows, as a window's menu bar
// (or later as the tray's menu). Nothing here refers to a toolkit object, so the program can build
// and compare menus without a display.
#include <string>
#include <vector>

namespace platform {

enum class MenuItemKind {
  Item,  // a plain item with an id; clicks reach the menu handler with that id
  Separator,
  Submenu,     // `text` is its title, `items` its entries
  Predefined,  // an edit item that the framework carries out itself on the window's page
};

enum class PredefinedItem { Cut, Copy, Paste, SelectAll };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;    // Item only
  std::string text;  // Item and Submenu; for Predefined, empty keeps the framework's own text
  bool enabled = true;
  PredefinedItem role = PredefinedItem::Cut;  // Predefined only
  std::vector<MenuItem> items;                // Submenu only

  bool operator==(const MenuItem&) const = default;

  static MenuItem item(std::string id, std::string text, bool enabled = true) {
    MenuItem m;
    m.id = std::move(id);
    m.text = std::move(text);
    m.enabled = enabled;
    return m;
  }
  static MenuItem separator() {
    MenuItem m;
    m.kind = MenuItemKind::Separator;
    return m;
  }
  static MenuItem submenu(std::string text, std::vector<MenuItem> items) {
    MenuItem m;
    m.kind = MenuItemKind::Submenu;
    m.text = std::move(text);
    m.items = std::move(items);
    return m;
  }
  static MenuItem predefined(PredefinedItem role, std::string text) {
    MenuItem m;
    m.kind = MenuItemKind::Predefined;
    m.role = role;
    m.text = std::move(text);
    return m;
  }
};

// The top-level entries, left to right (a menu bar) or top to bottom.
struct Menu {
  std::vector<MenuItem> items;
  bool operator==(const Menu&) const = default;
};

// The text a predefined item shows when the program gives none.
inline const char* default_text(PredefinedItem role) {
  switch (role) {
    case PredefinedItem::Cut:
      return "Cut";
    case PredefinedItem::Copy:
      return "Copy";
    case PredefinedItem::Paste:
      return "Paste";
    case PredefinedItem::SelectAll:
      return "Select All";
  }
  return "";
}

// The web view's editing command that a predefined item runs ("Cut", "Copy", "Paste", "SelectAll").
inline const char* editing_command(PredefinedItem role) {
  switch (role) {
    case PredefinedItem::Cut:
      return "Cut";
    case PredefinedItem::Copy:
      return "Copy";
    case PredefinedItem::Paste:
      return "Paste";
    case PredefinedItem::SelectAll:
      return "SelectAll";
  }
  return "";
}

}  // namespace platform
