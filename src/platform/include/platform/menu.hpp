#pragma once
// A menu as plain data: what the program or a page builds and the framework shows, as a window's
// menu bar, a pop-up menu or a tray's menu. Nothing here refers to a toolkit object, so menus are
// built and compared without a display.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.hpp"

namespace platform {

enum class MenuItemKind {
  Item,  // a plain item with an id; clicks reach the menu handler with that id
  Separator,
  Submenu,     // `text` is its title, `items` its entries
  Predefined,  // an edit item that the framework carries out itself on the window's page
  Check,       // a plain item with a check mark (`checked`)
  Icon,        // a plain item with a picture (`icon`, none when empty)
};

enum class PredefinedItem { Cut, Copy, Paste, SelectAll, Undo, Redo };

// A key with modifiers that activates an item, shown beside its text.
struct Accelerator {
  static constexpr unsigned kShift = 1;
  static constexpr unsigned kControl = 2;
  static constexpr unsigned kAlt = 4;
  static constexpr unsigned kSuper = 8;
  unsigned modifiers = 0;
  std::string key;  // the X keysym name: "k", "F5", "Return", "Page_Up", "plus"

  bool operator==(const Accelerator&) const = default;
};

// "Ctrl+Shift+K", "CmdOrCtrl+S", "Alt+F4", "F5": modifiers (any letter case) joined by "+", then
// one key. Nothing for any other text.
std::optional<Accelerator> parse_accelerator(std::string_view text);

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;    // Item, Check and Icon
  std::string text;  // all but Separator; for Predefined, empty keeps the framework's own text
  bool enabled = true;
  PredefinedItem role = PredefinedItem::Cut;  // Predefined only
  std::vector<MenuItem> items;                // Submenu only
  bool checked = false;                       // Check only
  Image icon;                                 // Icon only
  std::optional<Accelerator> accelerator;     // Item, Check and Icon
  // The page resource an entry was made from: its clicks go to that page, not to the program's
  // menu handler. 0 for the program's own entries.
  std::uint64_t resource = 0;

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
    case PredefinedItem::Undo:
      return "Undo";
    case PredefinedItem::Redo:
      return "Redo";
  }
  return "";
}

// The web view's editing command that a predefined item runs ("Cut", "Copy", "Paste", "SelectAll",
// "Undo", "Redo").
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
    case PredefinedItem::Undo:
      return "Undo";
    case PredefinedItem::Redo:
      return "Redo";
  }
  return "";
}

// The keys a predefined edit item shows; the web view handles them itself, so nothing binds them.
inline Accelerator predefined_accelerator(PredefinedItem role) {
  switch (role) {
    case PredefinedItem::Cut:
      return {Accelerator::kControl, "x"};
    case PredefinedItem::Copy:
      return {Accelerator::kControl, "c"};
    case PredefinedItem::Paste:
      return {Accelerator::kControl, "v"};
    case PredefinedItem::SelectAll:
      return {Accelerator::kControl, "a"};
    case PredefinedItem::Undo:
      return {Accelerator::kControl, "z"};
    case PredefinedItem::Redo:
      return {Accelerator::kControl | Accelerator::kShift, "z"};
  }
  return {};
}

}  // namespace platform
