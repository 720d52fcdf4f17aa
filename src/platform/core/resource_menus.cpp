// Page menus: the entries' tree, the commands on it, and the menu data it shows.
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/channel.hpp"
#include "platform/core/resource_parts.hpp"

namespace platform::resources {

namespace {

// The one table serves both directions: kind_of reads the names pages send and kind_name writes
// them into handles, so a handle given out can be read back.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKindNames{{
    {MenuKind::Menu, "Menu"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
    {MenuKind::Predefined, "Predefined"},
}};

std::string kind_name(MenuKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return std::string(name);
  return "";
}

// Names match exactly, including case; a value that is not a string gives nullopt like an unknown
// name, and callers turn that into a refusal.
std::optional<MenuKind> kind_of(const json& value) {
  if (!value.is_string()) return std::nullopt;
  for (const auto& [kind, name] : kKindNames)
    if (name == value.get_ref<const std::string&>()) return kind;
  return std::nullopt;
}

// Predefined items by name; "Separator" has no role.
constexpr std::array<std::pair<std::string_view, std::optional<PredefinedItem>>, 7> kPredefined{{
    {"Separator", std::nullopt},
    {"Cut", PredefinedItem::Cut},
    {"Copy", PredefinedItem::Copy},
    {"Paste", PredefinedItem::Paste},
    {"SelectAll", PredefinedItem::SelectAll},
    {"Undo", PredefinedItem::Undo},
    {"Redo", PredefinedItem::Redo},
}};

// Used both when an entry is built and as the kind test of the set_accelerator row, so the two
// agree on which kinds take one.
bool has_accelerator(MenuKind kind) {
  return kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon;
}

// Whether `inside` is `node` or one of its entries, at any depth.
bool holds(const MenuNode& node, const MenuNode* inside, std::set<const MenuNode*>& seen) {
  if (&node == inside) return true;
  // An entry can sit in several menus. Remembering visited nodes keeps a shared branch from being
  // searched again.
  if (!seen.insert(&node).second) return false;
  for (const auto& child : node.items)
    if (holds(*child, inside, seen)) return true;
  return false;
}

// Copies the data of one node only. The entries below it are filled in by add_shown_entries, which
// knows the depth and the budget.
MenuItem shown_entry(const MenuNode& node) {
  MenuItem item;
  item.resource = node.rid;
  item.id = node.id;
  item.text = node.text;
  item.enabled = node.enabled;
  switch (node.kind) {
    // A Menu has no shown kind of its own and appears as a submenu.
    case MenuKind::Menu:
    case MenuKind::Submenu:
      item.kind = MenuItemKind::Submenu;
      break;
    case MenuKind::MenuItem:
      item.kind = MenuItemKind::Item;
      item.accelerator = node.accelerator;
      break;
    case MenuKind::Check:
      item.kind = MenuItemKind::Check;
      item.checked = node.checked;
      item.accelerator = node.accelerator;
      break;
    case MenuKind::Icon:
      item.kind = MenuItemKind::Icon;
      // An Icon entry may have no picture, because none was given or it was cleared; it is then
      // shown with an empty Image.
      item.icon = node.icon.value_or(Image{});
      item.accelerator = node.accelerator;
      break;
    case MenuKind::Predefined:
      // A Predefined node without a role is a separator. The Cut set on the next line is then only
      // a filler, as the kind already says what the item is.
      item.kind = node.role ? MenuItemKind::Predefined : MenuItemKind::Separator;
      item.role = node.role.value_or(PredefinedItem::Cut);
      break;
  }
  return item;
}

// The budget is passed by reference and shared by the whole tree, while depth belongs to each
// branch. Three entries, one of them a submenu with two of its own, use five. A submenu reachable
// by two ways is charged twice.
void add_shown_entries(const MenuNode& node, std::vector<MenuItem>& out, std::size_t depth,
                       std::size_t& budget) {
  for (const auto& child : node.items) {
    if (budget == 0) return;
    --budget;
    MenuItem item = shown_entry(*child);
    // build_node limits depth only for menus it nests itself; appending existing submenus can go
    // deeper. A submenu past the limit is still shown, but without its entries.
    if (has_entries(child->kind) && depth < kMaxMenuDepth)
      add_shown_entries(*child, item.items, depth + 1, budget);
    out.push_back(std::move(item));
  }
}

// The default menu: an Edit submenu with the edit items.
const json& default_menu_options() {
  // Parsed once, on first use, and then built through build_node like options from a page. The
  // entries with an `item` key need no `kind`, since that key makes them Predefined.
  static const json options = json::parse(R"({"items":[{"kind":"Submenu","text":"Edit","items":[
      {"item":"Undo"},{"item":"Redo"},{"item":"Separator"},
      {"item":"Cut"},{"item":"Copy"},{"item":"Paste"},{"item":"SelectAll"}]}]})");
  return options;
}

}  // namespace

Menu shown_menu(const MenuNode& root) {
  Menu menu;
  // A fresh budget for each call, so one menu's size does not affect the next.
  std::size_t budget = kMaxShownEntries;
  add_shown_entries(root, menu.items, 1, budget);
  return menu;
}

std::variant<std::shared_ptr<MenuNode>, Refusal> PageResources::menu_node(const Call& call,
                                                                          const json& handle) {
  // A handle is [rid, kind], or a rid alone where the kind is not asked.
  const json* rid = &handle;
  // A null `kind` is treated like an absent one and skips the comparison below; menu_call passes
  // null when the page gave no kind.
  const json* kind = nullptr;
  if (handle.is_array()) {
    if (handle.size() != 2) return call.invalid("a menu entry is [rid, kind]");
    rid = &handle[0];
    kind = &handle[1];
  }
  if (!rid->is_number_unsigned()) return call.invalid("a menu entry is [rid, kind]");
  // The rid is looked up together with the calling owner. A rid that belongs to another type of
  // resource, such as an image, gets the same answer as an unknown one.
  Entry* entry = find(call.owner, rid->get<Rid>());
  auto* node = entry ? std::get_if<std::shared_ptr<MenuNode>>(&entry->value) : nullptr;
  if (!node) return call.invalid("menu resource " + std::to_string(rid->get<Rid>()) + " not found");
  if (kind && !kind->is_null()) {
    auto asked = kind_of(*kind);
    if (!asked) return call.invalid("unknown menu kind " + kind->dump());
    // The kind the page states must match the node, so a mixed-up handle is refused rather than
    // acted on.
    if (*asked != (*node)->kind)
      return call.invalid("resource " + std::to_string((*node)->rid) + " is a " +
                          kind_name((*node)->kind) + ", not a " + kind_name(*asked));
  }
  return *node;
}

std::variant<std::shared_ptr<MenuNode>, Refusal> PageResources::build_node(
    const Call& call, MenuKind kind, const json& options, std::optional<std::uint64_t> handler,
    std::size_t depth, std::vector<std::shared_ptr<MenuNode>>& made) {
  // The root counts as level 1, and each nested call adds one. This also bounds the recursion over
  // options sent by a page.
  if (depth > kMaxMenuDepth)
    return call.invalid("menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
  if (!options.is_object()) return call.invalid("menu options must be an object");
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->owner = call.owner;
  // Nested entries created from these options get the same handler. Entries taken in by handle
  // keep the one they were made with.
  node->handler = handler;
  Fields fields(options);
  node->id = fields.text("id").value_or("");
  node->text = fields.text("text").value_or("");
  node->enabled = fields.flag("enabled").value_or(true);
  // `checked` is read only for a Check, so a value of the wrong type is ignored on other kinds.
  if (kind == MenuKind::Check) node->checked = fields.flag("checked").value_or(false);
  auto accelerator = has_accelerator(kind) ? fields.text("accelerator") : std::nullopt;
  // Covers all the fields read above, as the first fault is remembered.
  if (fields.fault()) return call.invalid(*fields.fault());
  if (accelerator) {
    node->accelerator = parse_accelerator(*accelerator);
    if (!node->accelerator)
      return call.invalid("accelerator \"" + *accelerator + "\" is not understood");
  }
  if (kind == MenuKind::Icon) {
    if (const json* value = field(options, "icon")) {
      auto image = icon(call, *value);
      if (auto* refusal = std::get_if<Refusal>(&image)) return *refusal;
      node->icon = std::move(std::get<std::optional<Image>>(image));
    }
  }
  if (kind == MenuKind::Predefined) {
    const json* item = field(options, "item");
    auto known = std::find_if(kPredefined.begin(), kPredefined.end(), [&](const auto& entry) {
      return item && item->is_string() && entry.first == item->get_ref<const std::string&>();
    });
    if (known == kPredefined.end())
      return call.invalid("`item` must be Separator, Cut, Copy, Paste, SelectAll, Undo or Redo");
    // For Separator the table holds no role, which is how shown_entry later recognizes one.
    node->role = known->second;
  }
  if (has_entries(kind)) {
    const json* items = field(options, "items");
    if (items && !items->is_array()) return call.invalid("`items` must be a list");
    if (items && items->size() > kMaxMenuEntries)
      return call.invalid("a menu has at most " + std::to_string(kMaxMenuEntries) + " entries");
    // Missing `items` loops over an empty list, giving a menu without entries.
    for (const json& entry : items ? *items : json::array()) {
      // Anything but an object is taken as a handle to an existing entry. That node is shared, not
      // copied, so later changes to it show in each menu that holds it. No loop can form here,
      // because no existing node can hold the one still being built.
      if (!entry.is_object()) {
        auto existing = menu_node(call, entry);
        if (auto* refusal = std::get_if<Refusal>(&existing)) return *refusal;
        if (std::get<0>(existing)->kind == MenuKind::Menu)
          return call.invalid("a Menu cannot be an entry of another menu");
        node->items.push_back(std::get<0>(existing));
        continue;
      }
      // Nested options: their own kind, or the one their keys name.
      std::optional<MenuKind> nested;
      if (const json* named = field(entry, "kind")) {
        nested = kind_of(*named);
        if (!nested || *nested == MenuKind::Menu)
          return call.invalid(
              "a nested entry's `kind` must be Submenu, MenuItem, Check, Icon "
              "or Predefined");
      } else {
        // The order of the tests decides when several keys are present: an entry with both `items`
        // and `checked` becomes a Submenu. Only the key's presence counts, so a null `items` still
        // makes a Submenu.
        nested = entry.contains("item")      ? MenuKind::Predefined
                 : entry.contains("items")   ? MenuKind::Submenu
                 : entry.contains("checked") ? MenuKind::Check
                 : entry.contains("icon")    ? MenuKind::Icon
                                             : MenuKind::MenuItem;
      }
      auto child = build_node(call, *nested, entry, handler, depth + 1, made);
      if (auto* refusal = std::get_if<Refusal>(&child)) return *refusal;
      node->items.push_back(std::get<0>(child));
    }
  }
  // A node is listed after its entries, so the root comes last: Cut, Edit, root. menu_call turns
  // this into root, Cut, Edit. Nothing is registered while building, so a refusal halfway leaves
  // no resources behind.
  made.push_back(node);
  return node;
}

// Gives the new nodes their rids. `made` must not be empty and must have the root at the front;
// entries that were reused by handle are not in it, since they have rids already.
Answer PageResources::register_menu(const Call& call, const std::shared_ptr<MenuNode>& root,
                                    const std::vector<std::shared_ptr<MenuNode>>& made) {
  // All or nothing: the room for every new entry is checked before the first is added.
  auto first = add(call.owner, made.front(), made.size());
  if (auto* refusal = std::get_if<Refusal>(&first)) return *refusal;
  for (std::size_t i = 0; i < made.size(); ++i) {
    const auto& node = made[i];
    // The first node was added above, together with the check for room. The others are added one
    // by one, and std::get would throw if one were refused.
    node->rid = i == 0 ? std::get<Rid>(first) : std::get<Rid>(add(call.owner, node));
    // The default id can only be set once the rid is known: a node with rid 7 and no id gets "7".
    if (node->id.empty()) node->id = std::to_string(node->rid);
    // This map lets menu_activated find the node by rid. It holds a weak reference, so it does not
    // keep a dropped node in memory.
    nodes_[node->rid] = node;
  }
  return json::array({root->rid, root->id});
}

// Makes the [rid, kind] pair that menu_node accepts. A closed node goes back under its old rid and
// owner without passing through add, so the handle matches the rid its shown entry carries.
json PageResources::handle_of(const std::shared_ptr<MenuNode>& node) {
  // A handle the page had closed is handed out again.
  if (!entries_.contains(node->rid)) entries_.emplace(node->rid, Entry{node->owner, node});
  return json::array({node->rid, kind_name(node->kind)});
}

std::variant<std::vector<std::shared_ptr<MenuNode>>, Refusal> PageResources::entries_of(
    const Call& call, const json& value, const MenuNode& into) {
  // One [rid, kind], or a list of them.
  const bool one = value.is_array() && !value.empty() && !value[0].is_array();
  // The first element decides: [5, "Submenu"] is one handle, [[5, "Submenu"], [6, "Check"]] is
  // two, and an empty list adds nothing. Bare rids cannot be listed, since [5, 6] is read as rid 5
  // with kind 6.
  if (!value.is_array()) return call.invalid("`items` must be [rid, kind] or a list of them");
  std::vector<std::shared_ptr<MenuNode>> entries;
  for (const json& handle : one ? json::array({value}) : value) {
    auto node = menu_node(call, handle);
    if (auto* refusal = std::get_if<Refusal>(&node)) return *refusal;
    const auto& entry = std::get<0>(node);
    if (entry->kind == MenuKind::Menu)
      return call.invalid("a Menu cannot be an entry of another menu");
    // If A already holds B, putting A into B would close a loop, so the search starts at the new
    // entry and looks for the receiving menu. A loop would also keep its nodes alive forever
    // through their shared pointers.
    std::set<const MenuNode*> seen;
    if (holds(*entry, &into, seen)) return call.invalid("a menu cannot hold itself");
    entries.push_back(entry);
  }
  // The count covers what the menu has plus all that is added. `into` is not changed in this
  // method, so a refusal leaves the menu as it was.
  if (into.items.size() + entries.size() > kMaxMenuEntries)
    return call.invalid("a menu has at most " + std::to_string(kMaxMenuEntries) + " entries");
  return entries;
}

Answer PageResources::show_on_window(const Call& call, const std::shared_ptr<MenuNode>& node,
                                     const std::string& label) {
  if (node->kind != MenuKind::Menu) return call.invalid("only a Menu becomes a window's menu");
  if (!host_.has_window(label)) return call.invalid("window " + label + " not found");
  // Replaces any menu recorded for that window. The recorded owner is the calling page, even when
  // the label names another window.
  window_menus_[label] = WindowMenu{call.owner, node, std::nullopt};
  refresh();
  return json(nullptr);
}

Answer PageResources::menu_call(const Call& call) {
  const auto& command = call.command;
  if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp")
    return json(nullptr);  // menus of another desktop's application menu bar
  if (command == "new" || command == "create_default") {
    std::optional<MenuKind> kind = MenuKind::Menu;
    // These are the values for create_default, which reads no arguments and sets no handler; "new"
    // replaces them below.
    const json* options = &default_menu_options();
    std::optional<std::uint64_t> handler;
    if (command == "new") {
      const json* named = field(call.args, "kind");
      // A missing kind and an unknown one both end in the refusal below; there is no default kind
      // for "new".
      kind = named ? kind_of(*named) : std::nullopt;
      if (!kind)
        return call.invalid("`kind` must be Menu, Submenu, MenuItem, Check, Icon or Predefined");
      // Static because `options` keeps a pointer to it after this block ends.
      static const json no_options = json::object();
      options = field(call.args, "options");
      if (!options) options = &no_options;
      if (const json* channel = field(call.args, "handler")) {
        handler = channel_id_of(*channel);
        if (!handler) return call.invalid("`handler` must be a channel");
      }
    }
    std::vector<std::shared_ptr<MenuNode>> made;
    auto root = build_node(call, *kind, *options, handler, 1, made);
    if (auto* refusal = std::get_if<Refusal>(&root)) return *refusal;
    // The root first: its rid is the one handed back.
    std::rotate(made.rbegin(), made.rbegin() + 1, made.rend());
    return register_menu(call, std::get<0>(root), made);
  }
  // From here on the command works on an existing node.
  const json* rid = field(call.args, "rid");
  if (!rid) return call.invalid("`rid` is missing");
  // contains() is asked first because operator[] on a const json needs the key to exist.
  json handle = json::array({*rid, call.args.contains("kind") ? call.args["kind"] : json()});
  auto node = menu_node(call, handle);
  if (auto* refusal = std::get_if<Refusal>(&node)) return *refusal;
  Answer answer = node_call(call, std::get<0>(node));
  // Runs after any command that was not refused, including those that only read, so single
  // commands need not call refresh() themselves.
  if (!refused(answer)) refresh();
  return answer;
}

// The commands on one menu entry, one row each. An entry whose kind `fits` does not take takes
// none of the command, and the error text says what it `lacks`.
struct PageResources::NodeCommands {
  // Holds only references, so it is meant for the length of one run() call and must not be kept.
  struct On {
    PageResources& self;
    const Call& call;
    const std::shared_ptr<MenuNode>& node;
    Fields& fields;
  };
  // node_call reads a row in order: match the name, test the kind, then run. A null `fits` skips
  // the kind test, and `lacks` is then not used.
  struct Row {
    std::string_view name;
    bool (*fits)(MenuKind);
    const char* lacks;
    Answer (*run)(const On&);
  };
  static const std::array<Row, 18> kRows;

  static bool not_a_menu(MenuKind kind) { return kind != MenuKind::Menu; }
  static bool a_check(MenuKind kind) { return kind == MenuKind::Check; }
  static bool an_icon(MenuKind kind) { return kind == MenuKind::Icon; }

  // All handles are checked by entries_of before the list is touched, so either all of them go in
  // or none. `at` must not exceed the current size: append and prepend meet this by themselves,
  // insert checks it.
  static Answer put_entries(const On& on, std::size_t at) {
    const json* items = field(on.call.args, "items");
    if (!items) return on.call.invalid("`items` is missing");
    auto entries = on.self.entries_of(on.call, *items, *on.node);
    if (auto* refusal = std::get_if<Refusal>(&entries)) return *refusal;
    auto& added = std::get<0>(entries);
    on.node->items.insert(on.node->items.begin() + static_cast<std::ptrdiff_t>(at), added.begin(),
                          added.end());
    return json(nullptr);
  }
  static Answer append(const On& on) { return put_entries(on, on.node->items.size()); }
  static Answer prepend(const On& on) { return put_entries(on, 0); }
  static Answer insert(const On& on) {
    auto position = on.fields.required(on.fields.number("position"), "position");
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    // A position equal to the size is allowed and appends: a menu with 3 entries takes 0 to 3.
    if (position > on.node->items.size())
      return on.call.invalid("position " + std::to_string(position) + " is past the end (" +
                             std::to_string(on.node->items.size()) + " entries)");
    return put_entries(on, position);
  }
  // Takes out only the first match, as the same entry can be listed more than once. The entry
  // itself stays usable through its handle.
  static Answer remove(const On& on) {
    const json* item = field(on.call.args, "item");
    if (!item) return on.call.invalid("`item` is missing");
    auto entry = on.self.menu_node(on.call, *item);
    if (auto* refusal = std::get_if<Refusal>(&entry)) return *refusal;
    auto& items = on.node->items;
    // Compares the shared pointers, so it looks for the same node and not for one with equal
    // contents.
    auto it = std::find(items.begin(), items.end(), std::get<0>(entry));
    if (it == items.end())
      return on.call.invalid("resource " + std::to_string(std::get<0>(entry)->rid) +
                             " is not an entry of menu " + std::to_string(on.node->rid));
    items.erase(it);
    return json(nullptr);
  }
  static Answer remove_at(const On& on) {
    auto position = on.fields.required(on.fields.number("position"), "position");
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    auto& items = on.node->items;
    // Unlike insert, a position past the end is no error here; the page gets null.
    if (position >= items.size()) return json(nullptr);
    // The copy keeps the node alive across the erase. If the page had closed its handle, the list
    // might hold the last reference, and handle_of still needs the node.
    auto removed = items[position];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
    return on.self.handle_of(removed);
  }
  // Reading the list also reopens handles the page had closed, since handle_of puts them back.
  static Answer items(const On& on) {
    json list = json::array();
    for (const auto& entry : on.node->items) list.push_back(on.self.handle_of(entry));
    return list;
  }
  // Searches the direct entries only, not those of submenus. Ids need not be unique; the first
  // match in order wins, and no match gives null.
  static Answer get(const On& on) {
    auto id = on.fields.required(on.fields.text("id"), "id");
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    for (const auto& entry : on.node->items)
      if (entry->id == id) return on.self.handle_of(entry);
    return json(nullptr);
  }
  static Answer text(const On& on) {
    const MenuNode& node = *on.node;
    // A predefined entry without a text of its own answers with the default for its role. A
    // separator has no role and answers with its stored text.
    return json(node.role && node.text.empty() ? default_text(*node.role) : node.text);
  }
  static Answer set_text(const On& on) {
    auto text = on.fields.required(on.fields.text("text"), "text");
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    on.node->text = std::move(text);
    return json(nullptr);
  }
  static Answer is_enabled(const On& on) { return json(on.node->enabled); }
  static Answer set_enabled(const On& on) {
    auto enabled = on.fields.required(on.fields.flag("enabled"), "enabled");
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    on.node->enabled = enabled;
    return json(nullptr);
  }
  static Answer is_checked(const On& on) { return json(on.node->checked); }
  // Changes the stored mark. menu_activated writes the same field when the user picks the entry.
  static Answer set_checked(const On& on) {
    auto checked = on.fields.required(on.fields.flag("checked"), "checked");
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    on.node->checked = checked;
    return json(nullptr);
  }
  static Answer set_accelerator(const On& on) {
    // A missing or null accelerator is not a fault: it leaves `accelerator` empty below and so
    // removes the one the entry had.
    auto text = on.fields.text("accelerator");
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    std::optional<Accelerator> accelerator;
    // The assignment inside the condition is intended: it stores the parsed value and tests it at
    // once. Text that cannot be parsed is refused before the node changes.
    if (text && !(accelerator = parse_accelerator(*text)))
      return on.call.invalid("accelerator \"" + *text + "\" is not understood");
    on.node->accelerator = accelerator;
    return json(nullptr);
  }
  static Answer set_icon(const On& on) {
    const json& args = on.call.args;
    // A missing icon is passed on as null, which icon() answers with an empty optional, so both
    // clear the picture.
    auto image = on.self.icon(on.call, args.contains("icon") ? args["icon"] : json());
    if (auto* refusal = std::get_if<Refusal>(&image)) return *refusal;
    on.node->icon = std::move(std::get<std::optional<Image>>(image));
    return json(nullptr);
  }
  static Answer popup(const On& on) {
    const json& args = on.call.args;
    // Without `window` the menu opens on the calling page's own window.
    const std::string label = on.fields.text("window").value_or(on.call.owner.label);
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    // Stays empty when no point is given, and the host is then called without a position.
    std::optional<Position> at;
    if (const json* point = field(args, "at")) {
      if (!point->is_object() || !point->contains("x") || !point->contains("y") ||
          !(*point)["x"].is_number() || !(*point)["y"].is_number())
        return on.call.invalid("`at` must be {x, y}");
      at = Position{(*point)["x"].get<double>(), (*point)["y"].get<double>()};
    }
    if (!on.self.host_.has_window(label)) return on.call.invalid("window " + label + " not found");
    // The host gets a copy built by shown_menu, so later changes to the nodes do not reach a menu
    // already passed on.
    if (!on.self.host_.popup_menu(label, shown_menu(*on.node), at))
      return Refusal{"window " + label + " is not shown"};
    return json(nullptr);
  }
  static Answer set_as_window_menu(const On& on) {
    const std::string label = on.fields.text("window").value_or(on.call.owner.label);
    if (on.fields.fault()) return on.call.invalid(*on.fields.fault());
    return on.self.show_on_window(on.call, on.node, label);
  }
  // Does the same as set_as_window_menu but takes no label: the menu goes to the calling page's
  // window.
  static Answer set_as_app_menu(const On& on) {
    return on.self.show_on_window(on.call, on.node, on.call.owner.label);
  }
};

// Commands are found by name, so the order of rows does not matter. A new command needs a row and
// a larger count both here and in the declaration: too many rows do not compile, while too few
// leave an empty row with no function. The last two rows have no kind test because show_on_window
// makes its own.
const std::array<PageResources::NodeCommands::Row, 18> PageResources::NodeCommands::kRows{{
    {"append", has_entries, "entries", append},
    {"prepend", has_entries, "entries", prepend},
    {"insert", has_entries, "entries", insert},
    {"remove", has_entries, "entries", remove},
    {"remove_at", has_entries, "entries", remove_at},
    {"items", has_entries, "entries", items},
    {"get", has_entries, "entries", get},
    {"text", not_a_menu, "text", text},
    {"set_text", not_a_menu, "text", set_text},
    {"is_enabled", not_a_menu, "enabled state", is_enabled},
    {"set_enabled", not_a_menu, "enabled state", set_enabled},
    {"is_checked", a_check, "check mark", is_checked},
    {"set_checked", a_check, "check mark", set_checked},
    {"set_accelerator", has_accelerator, "accelerator", set_accelerator},
    {"set_icon", an_icon, "icon", set_icon},
    {"popup", has_entries, "entries to show", popup},
    {"set_as_window_menu", nullptr, nullptr, set_as_window_menu},
    {"set_as_app_menu", nullptr, nullptr, set_as_app_menu},
}};

Answer PageResources::node_call(const Call& call, const std::shared_ptr<MenuNode>& node) {
  const auto& rows = NodeCommands::kRows;
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const auto& row) { return row.name == call.command; });
  if (row == rows.end())
    return Refusal{"command plugin:menu|" + std::string(call.command) + " not found"};
  // The kind is tested before any argument is read, so an unfit entry gets this answer even when
  // the arguments are wrong too.
  if (row->fits && !row->fits(node->kind))
    return call.invalid("a " + kind_name(node->kind) + " has no " + row->lacks);
  // Made here so that it outlives the call; On refers to it, and the commands report their first
  // bad argument through it.
  Fields fields(call.args);
  return row->run({*this, call, node, fields});
}

// Handles the user picking an entry, named by the rid that shown_entry put into the shown item.
// `checked` is the new state if one was reported.
void PageResources::menu_activated(Rid item, std::optional<bool> checked) {
  auto it = nodes_.find(item);
  // lock() gives null when the node is gone, which can happen while a menu built earlier is still
  // on screen.
  auto node = it == nodes_.end() ? nullptr : it->second.lock();
  // Predefined items are carried out by the framework itself.
  if (!node || !node->alive || node->kind == MenuKind::Predefined) return;
  // The mark is stored before the page is told, so a page that asks is_checked in reply gets the
  // new state.
  if (checked && node->kind == MenuKind::Check) node->checked = *checked;
  // The message is the id alone, as JSON text: the id 7 is sent with its quotes, as "7". An entry
  // made without a handler sends nothing, but its mark is still updated.
  if (node->handler) host_.send_channel(node->owner, *node->handler, json(node->id).dump());
  refresh();
}

}  // namespace platform::resources
