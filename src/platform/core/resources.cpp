#include "platform/core/resources.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <type_traits>

#include "platform/channel.hpp"
#include "platform/core/base64.hpp"
#include "platform/core/bounded_json.hpp"

namespace platform::resources {

using json = nlohmann::json;

// What every command of one call needs: who called, the command's name for error texts, its
// arguments.
struct PageResources::Call {
  const Owner& owner;
  std::string_view command;
  const json& args;

  Refusal invalid(const std::string& what) const {
    return {"invalid args for command " + std::string(command) + ": " + what};
  }
};

namespace {

using Call = PageResources::Call;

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

bool has_entries(MenuKind kind) {
  return kind == MenuKind::Menu || kind == MenuKind::Submenu;
}
bool has_accelerator(MenuKind kind) {
  return kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon;
}

// A field that may be absent or null; anything else of the wrong type is a fault.
const json* field(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Reads optional fields of one object; the first fault is kept.
class Fields {
 public:
  explicit Fields(const json& object) : object_(object) {}
  std::optional<std::string> text(const char* key) {
    const json* value = field(object_, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return fail(std::string("`") + key + "` must be a text");
    const auto& text = value->get_ref<const std::string&>();
    if (text.size() > kMaxTextBytes)
      return fail(std::string("`") + key + "` is longer than " + std::to_string(kMaxTextBytes) +
                  " bytes");
    return text;
  }
  std::optional<bool> flag(const char* key) {
    const json* value = field(object_, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) return fail(std::string("`") + key + "` must be true or false");
    return value->get<bool>();
  }
  std::optional<std::uint64_t> number(const char* key) {
    const json* value = field(object_, key);
    if (!value) return std::nullopt;
    if (!value->is_number_unsigned())
      return fail(std::string("`") + key + "` must be a whole number");
    return value->get<std::uint64_t>();
  }
  // A field that must be there.
  template <class T>
  T required(std::optional<T> value, const char* key) {
    if (!value && !fault_) fault_ = std::string("`") + key + "` is missing";
    return value.value_or(T{});
  }
  const std::optional<std::string>& fault() const { return fault_; }

 private:
  std::nullopt_t fail(std::string what) {
    if (!fault_) fault_ = std::move(what);
    return std::nullopt;
  }
  const json& object_;
  std::optional<std::string> fault_;
};

// What is wrong with a value, for the error text.
struct Fault {
  std::string what;
};

// Bytes given as a list of numbers 0-255 or as Base64 text; at most `limit` of them.
std::variant<std::string, Fault> bytes_of(const json* value, std::size_t limit, const char* key) {
  const std::string name = std::string("`") + key + "`";
  const Fault too_large{name + " holds more than " + std::to_string(limit) + " bytes"};
  if (!value) return Fault{name + " is missing"};
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    auto decoded = decode_base64_strict(text, limit);
    if (const auto* error = std::get_if<Base64Error>(&decoded))
      return error->too_large ? too_large : Fault{name + " is not Base64"};
    return std::get<std::string>(std::move(decoded));
  }
  if (!value->is_array()) return Fault{name + " must be a list of bytes or Base64 text"};
  if (value->size() > limit) return too_large;
  std::string bytes;
  bytes.reserve(value->size());
  for (const auto& byte : *value) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
      return Fault{name + " must hold numbers from 0 to 255"};
    bytes.push_back(static_cast<char>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

// Why a picture of this size is refused; nothing when it is not.
std::optional<Fault> size_fault(std::uint64_t width, std::uint64_t height) {
  if (width < 1 || height < 1) return Fault{"an image is at least 1 by 1"};
  if (width > kMaxImageSide || height > kMaxImageSide)
    return Fault{"an image is at most " + std::to_string(kMaxImageSide) + " on each side"};
  if (width * height > kMaxImagePixels)
    return Fault{"an image has at most " + std::to_string(kMaxImagePixels) + " pixels"};
  return std::nullopt;
}

// {rgba, width, height}.
std::variant<Image, Fault> rgba_image(const json& value) {
  if (!value.is_object()) return Fault{"an image is {rgba, width, height}"};
  Fields fields(value);
  const auto width = fields.required(fields.number("width"), "width");
  const auto height = fields.required(fields.number("height"), "height");
  if (fields.fault()) return Fault{*fields.fault()};
  if (auto fault = size_fault(width, height)) return *fault;
  const std::size_t expected = width * height * 4;
  auto bytes = bytes_of(field(value, "rgba"), expected, "rgba");
  if (auto* fault = std::get_if<Fault>(&bytes)) return *fault;
  std::string& rgba = std::get<std::string>(bytes);
  if (rgba.size() != expected)
    return Fault{"`rgba` holds " + std::to_string(rgba.size()) + " bytes, width * height * 4 is " +
                 std::to_string(expected)};
  return Image{static_cast<int>(width), static_cast<int>(height), std::move(rgba)};
}

json byte_list(const std::string& bytes) {
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(bytes.size());
  for (char c : bytes) list.push_back(static_cast<unsigned char>(c));
  return list;
}

// Whether `inside` is `node` or one of its entries, at any depth.
bool holds(const MenuNode& node, const MenuNode* inside, std::set<const MenuNode*>& seen) {
  if (&node == inside) return true;
  if (!seen.insert(&node).second) return false;
  for (const auto& child : node.items)
    if (holds(*child, inside, seen)) return true;
  return false;
}

MenuItem shown_entry(const MenuNode& node) {
  MenuItem item;
  item.resource = node.rid;
  item.id = node.id;
  item.text = node.text;
  item.enabled = node.enabled;
  switch (node.kind) {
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
      item.icon = node.icon.value_or(Image{});
      item.accelerator = node.accelerator;
      break;
    case MenuKind::Predefined:
      item.kind = node.role ? MenuItemKind::Predefined : MenuItemKind::Separator;
      item.role = node.role.value_or(PredefinedItem::Cut);
      break;
  }
  return item;
}

void add_shown_entries(const MenuNode& node, std::vector<MenuItem>& out, std::size_t depth,
                       std::size_t& budget) {
  for (const auto& child : node.items) {
    if (budget == 0) return;
    --budget;
    MenuItem item = shown_entry(*child);
    if (has_entries(child->kind) && depth < kMaxMenuDepth)
      add_shown_entries(*child, item.items, depth + 1, budget);
    out.push_back(std::move(item));
  }
}

const char* button_name(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return "Left";
    case MouseButton::Middle:
      return "Middle";
    case MouseButton::Right:
      return "Right";
  }
  return "";
}

// The default menu: an Edit submenu with the edit items.
const json& default_menu_options() {
  static const json options = json::parse(R"({"items":[{"kind":"Submenu","text":"Edit","items":[
      {"item":"Undo"},{"item":"Redo"},{"item":"Separator"},
      {"item":"Cut"},{"item":"Copy"},{"item":"Paste"},{"item":"SelectAll"}]}]})");
  return options;
}

template <class T>
bool refused(const std::variant<T, Refusal>& value) {
  return std::holds_alternative<Refusal>(value);
}

}  // namespace

Menu shown_menu(const MenuNode& root) {
  Menu menu;
  std::size_t budget = kMaxShownEntries;
  add_shown_entries(root, menu.items, 1, budget);
  return menu;
}

bool PageResources::serves(std::string_view service) {
  return service == "image" || service == "menu" || service == "tray" || service == "resources";
}

void PageResources::handle(const InvocationPtr& invocation, std::string_view service,
                           std::string_view command) {
  const Caller& caller = invocation->caller();
  const Owner owner{caller.label, caller.origin, caller.document, caller.token};
  Answer answer = call(owner, service, command, invocation->args_json());
  if (auto* refusal = std::get_if<Refusal>(&answer)) {
    invocation->reject(json(refusal->message).dump(-1, ' ', false, json::error_handler_t::replace));
    return;
  }
  invocation->resolve(std::get<json>(answer).dump(-1, ' ', false, json::error_handler_t::replace));
}

Answer PageResources::call(const Owner& caller, std::string_view service, std::string_view command,
                           const std::string& args_json) {
  const json args = platform::parse_page_json(args_json);
  const Call call{caller, command, args};
  if (!args.is_object()) return call.invalid("the arguments must be an object");
  try {
    if (service == "image") return image_call(call);
    if (service == "menu") return menu_call(call);
    if (service == "tray") return tray_call(call);
    if (service == "resources" && command == "close") return close(call);
  } catch (const json::exception&) {
    // Every value is checked before it is read; this only keeps a missed case from ending the
    // program.
    return call.invalid("a value has the wrong form");
  }
  return Refusal{"command plugin:" + std::string(service) + "|" + std::string(command) +
                 " not found"};
}

// --- the table -------------------------------------------------------------------------------

std::variant<Rid, Refusal> PageResources::add(const Owner& owner, Value value, std::size_t count) {
  const auto held = std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
    return entry.second.owner.label == owner.label;
  });
  if (static_cast<std::size_t>(held) + count > kMaxResourcesPerWindow)
    return Refusal{"window " + owner.label + " holds too many resources (at most " +
                   std::to_string(kMaxResourcesPerWindow) + ")"};
  const Rid rid = ++next_rid_;
  entries_.emplace(rid, Entry{owner, std::move(value)});
  return rid;
}

PageResources::Entry* PageResources::find(const Owner& owner, Rid rid) {
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.owner != owner) return nullptr;
  return &it->second;
}

template <class T>
std::variant<T*, Refusal> PageResources::resource(const Call& call, const json& rid_value) {
  if (!rid_value.is_number_unsigned()) return call.invalid("`rid` must be a resource id");
  const Rid rid = rid_value.get<Rid>();
  Entry* entry = find(call.owner, rid);
  if (!entry) return call.invalid("resource " + std::to_string(rid) + " not found");
  if constexpr (std::is_same_v<T, Image>) {
    if (auto* image = std::get_if<Image>(&entry->value)) return image;
    return call.invalid("resource " + std::to_string(rid) + " is not an image");
  } else {
    if (auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&entry->value)) return tray->get();
    return call.invalid("resource " + std::to_string(rid) + " is not a tray");
  }
}

std::variant<std::shared_ptr<MenuNode>, Refusal> PageResources::menu_node(const Call& call,
                                                                          const json& handle) {
  // A handle is [rid, kind], or a rid alone where the kind is not asked.
  const json* rid = &handle;
  const json* kind = nullptr;
  if (handle.is_array()) {
    if (handle.size() != 2) return call.invalid("a menu entry is [rid, kind]");
    rid = &handle[0];
    kind = &handle[1];
  }
  if (!rid->is_number_unsigned()) return call.invalid("a menu entry is [rid, kind]");
  Entry* entry = find(call.owner, rid->get<Rid>());
  auto* node = entry ? std::get_if<std::shared_ptr<MenuNode>>(&entry->value) : nullptr;
  if (!node) return call.invalid("menu resource " + std::to_string(rid->get<Rid>()) + " not found");
  if (kind && !kind->is_null()) {
    auto asked = kind_of(*kind);
    if (!asked) return call.invalid("unknown menu kind " + kind->dump());
    if (*asked != (*node)->kind)
      return call.invalid("resource " + std::to_string((*node)->rid) + " is a " +
                          kind_name((*node)->kind) + ", not a " + kind_name(*asked));
  }
  return *node;
}

std::variant<std::optional<Image>, Refusal> PageResources::icon(const Call& call,
                                                                const json& value) {
  if (value.is_null()) return std::optional<Image>{};
  if (value.is_number_unsigned()) {
    auto image = resource<Image>(call, value);
    if (auto* refusal = std::get_if<Refusal>(&image)) return *refusal;
    return std::optional<Image>(*std::get<Image*>(image));
  }
  auto image = rgba_image(value);
  if (auto* fault = std::get_if<Fault>(&image))
    return call.invalid("`icon` must be an image rid or {rgba, width, height}: " + fault->what);
  return std::optional<Image>(std::move(std::get<Image>(image)));
}

Answer PageResources::close(const Call& call) {
  const json* rid = field(call.args, "rid");
  if (!rid || !rid->is_number_unsigned()) return call.invalid("`rid` must be a resource id");
  if (!find(call.owner, rid->get<Rid>()))
    return call.invalid("resource " + std::to_string(rid->get<Rid>()) + " not found");
  entries_.erase(rid->get<Rid>());
  return json(nullptr);
}

void PageResources::drop(const std::string& label, bool gone) {
  // Entries still shown somewhere go dead, so a click on one reaches no later page.
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    auto node = it->second.lock();
    if (node && node->owner.label == label) node->alive = false;
    it = !node || !node->alive ? nodes_.erase(it) : std::next(it);
  }
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.owner.label == label; });
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    const bool on_gone_window = gone && it->first == label;
    if (it->second.owner.label != label && !on_gone_window) {
      ++it;
      continue;
    }
    if (!on_gone_window) host_.show_page_menu(it->first, std::nullopt);
    it = window_menus_.erase(it);
  }
}

void PageResources::refresh() {
  for (auto& [label, shown] : window_menus_) {
    Menu menu = shown_menu(*shown.menu);
    if (shown.shown == menu) continue;
    shown.shown = menu;
    host_.show_page_menu(label, menu);
  }
  for (auto& [rid, entry] : entries_) {
    auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&entry.value);
    if (!tray || !(*tray)->view) continue;
    TrayRecord& t = **tray;
    TrayLook look{t.icon,
                  t.tooltip,
                  t.title,
                  t.visible,
                  t.menu_on_left_click,
                  t.menu ? std::optional<Menu>(shown_menu(*t.menu)) : std::nullopt};
    if (t.shown == look) continue;
    t.shown = look;
    t.view->show(look);
  }
}

// --- images ----------------------------------------------------------------------------------

Answer PageResources::image_call(const Call& call) {
  const auto& command = call.command;
  if (command == "new" || command == "from_bytes") {
    Image image;
    if (command == "new") {
      auto made = rgba_image(call.args);
      if (auto* fault = std::get_if<Fault>(&made)) return call.invalid(fault->what);
      image = std::move(std::get<Image>(made));
    } else {
      auto bytes = bytes_of(field(call.args, "bytes"), kMaxEncodedImageBytes, "bytes");
      if (auto* fault = std::get_if<Fault>(&bytes)) return call.invalid(fault->what);
      auto decoded = host_.decode_image(std::get<std::string>(bytes));
      if (auto* why = std::get_if<std::string>(&decoded))
        return Refusal{"the image could not be read: " + *why};
      image = std::move(std::get<Image>(decoded));
      auto fault = size_fault(image.width, image.height);
      if (fault || image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return Refusal{"the image could not be read: " +
                       fault.value_or(Fault{"bad pixel data"}).what};
    }
    auto rid = add(call.owner, std::move(image));
    if (auto* refusal = std::get_if<Refusal>(&rid)) return *refusal;
    return json(std::get<Rid>(rid));
  }
  if (command == "from_path")
    return Refusal{
        "plugin:image|from_path is refused: pages do not read picture files; pass the picture's "
        "bytes to plugin:image|from_bytes"};
  if (command == "size" || command == "rgba") {
    const json* rid = field(call.args, "rid");
    auto image = resource<Image>(call, rid ? *rid : json());
    if (auto* refusal = std::get_if<Refusal>(&image)) return *refusal;
    const Image& found = *std::get<Image*>(image);
    if (command == "size") return json{{"width", found.width}, {"height", found.height}};
    return byte_list(found.rgba);
  }
  return Refusal{"command plugin:image|" + std::string(command) + " not found"};
}

// --- menus -----------------------------------------------------------------------------------

std::variant<std::shared_ptr<MenuNode>, Refusal> PageResources::build_node(
    const Call& call, MenuKind kind, const json& options, std::optional<std::uint64_t> handler,
    std::size_t depth, std::vector<std::shared_ptr<MenuNode>>& made) {
  if (depth > kMaxMenuDepth)
    return call.invalid("menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
  if (!options.is_object()) return call.invalid("menu options must be an object");
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->owner = call.owner;
  node->handler = handler;
  Fields fields(options);
  node->id = fields.text("id").value_or("");
  node->text = fields.text("text").value_or("");
  node->enabled = fields.flag("enabled").value_or(true);
  if (kind == MenuKind::Check) node->checked = fields.flag("checked").value_or(false);
  auto accelerator = has_accelerator(kind) ? fields.text("accelerator") : std::nullopt;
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
    node->role = known->second;
  }
  if (has_entries(kind)) {
    const json* items = field(options, "items");
    if (items && !items->is_array()) return call.invalid("`items` must be a list");
    if (items && items->size() > kMaxMenuEntries)
      return call.invalid("a menu has at most " + std::to_string(kMaxMenuEntries) + " entries");
    for (const json& entry : items ? *items : json::array()) {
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
  made.push_back(node);
  return node;
}

Answer PageResources::register_menu(const Call& call, const std::shared_ptr<MenuNode>& root,
                                    const std::vector<std::shared_ptr<MenuNode>>& made) {
  // All or nothing: the room for every new entry is checked before the first is added.
  auto first = add(call.owner, made.front(), made.size());
  if (auto* refusal = std::get_if<Refusal>(&first)) return *refusal;
  for (std::size_t i = 0; i < made.size(); ++i) {
    const auto& node = made[i];
    node->rid = i == 0 ? std::get<Rid>(first) : std::get<Rid>(add(call.owner, node));
    if (node->id.empty()) node->id = std::to_string(node->rid);
    nodes_[node->rid] = node;
  }
  return json::array({root->rid, root->id});
}

json PageResources::handle_of(const std::shared_ptr<MenuNode>& node) {
  // A handle the page had closed is handed out again.
  if (!entries_.contains(node->rid)) entries_.emplace(node->rid, Entry{node->owner, node});
  return json::array({node->rid, kind_name(node->kind)});
}

std::variant<std::vector<std::shared_ptr<MenuNode>>, Refusal> PageResources::entries_of(
    const Call& call, const json& value, const MenuNode& into) {
  // One [rid, kind], or a list of them.
  const bool one = value.is_array() && !value.empty() && !value[0].is_array();
  if (!value.is_array()) return call.invalid("`items` must be [rid, kind] or a list of them");
  std::vector<std::shared_ptr<MenuNode>> entries;
  for (const json& handle : one ? json::array({value}) : value) {
    auto node = menu_node(call, handle);
    if (auto* refusal = std::get_if<Refusal>(&node)) return *refusal;
    const auto& entry = std::get<0>(node);
    if (entry->kind == MenuKind::Menu)
      return call.invalid("a Menu cannot be an entry of another menu");
    std::set<const MenuNode*> seen;
    if (holds(*entry, &into, seen)) return call.invalid("a menu cannot hold itself");
    entries.push_back(entry);
  }
  if (into.items.size() + entries.size() > kMaxMenuEntries)
    return call.invalid("a menu has at most " + std::to_string(kMaxMenuEntries) + " entries");
  return entries;
}

Answer PageResources::show_on_window(const Call& call, const std::shared_ptr<MenuNode>& node,
                                     const std::string& label) {
  if (node->kind != MenuKind::Menu) return call.invalid("only a Menu becomes a window's menu");
  if (!host_.has_window(label)) return call.invalid("window " + label + " not found");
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
    const json* options = &default_menu_options();
    std::optional<std::uint64_t> handler;
    if (command == "new") {
      const json* named = field(call.args, "kind");
      kind = named ? kind_of(*named) : std::nullopt;
      if (!kind)
        return call.invalid("`kind` must be Menu, Submenu, MenuItem, Check, Icon or Predefined");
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
  const json* rid = field(call.args, "rid");
  if (!rid) return call.invalid("`rid` is missing");
  json handle = json::array({*rid, call.args.contains("kind") ? call.args["kind"] : json()});
  auto node = menu_node(call, handle);
  if (auto* refusal = std::get_if<Refusal>(&node)) return *refusal;
  Answer answer = node_call(call, std::get<0>(node));
  if (!refused(answer)) refresh();
  return answer;
}

Answer PageResources::node_call(const Call& call, const std::shared_ptr<MenuNode>& node) {
  const auto& command = call.command;
  const auto& args = call.args;
  Fields fields(args);
  const std::string kind = kind_name(node->kind);
  auto not_for = [&](const char* what) { return call.invalid("a " + kind + " has no " + what); };

  if (command == "append" || command == "prepend" || command == "insert") {
    if (!has_entries(node->kind)) return not_for("entries");
    std::size_t at = command == "prepend" ? 0 : node->items.size();
    if (command == "insert") {
      auto position = fields.required(fields.number("position"), "position");
      if (fields.fault()) return call.invalid(*fields.fault());
      if (position > node->items.size())
        return call.invalid("position " + std::to_string(position) + " is past the end (" +
                            std::to_string(node->items.size()) + " entries)");
      at = position;
    }
    const json* items = field(args, "items");
    if (!items) return call.invalid("`items` is missing");
    auto entries = entries_of(call, *items, *node);
    if (auto* refusal = std::get_if<Refusal>(&entries)) return *refusal;
    auto& added = std::get<0>(entries);
    node->items.insert(node->items.begin() + static_cast<std::ptrdiff_t>(at), added.begin(),
                       added.end());
    return json(nullptr);
  }
  if (command == "remove") {
    if (!has_entries(node->kind)) return not_for("entries");
    const json* item = field(args, "item");
    if (!item) return call.invalid("`item` is missing");
    auto entry = menu_node(call, *item);
    if (auto* refusal = std::get_if<Refusal>(&entry)) return *refusal;
    auto it = std::find(node->items.begin(), node->items.end(), std::get<0>(entry));
    if (it == node->items.end())
      return call.invalid("resource " + std::to_string(std::get<0>(entry)->rid) +
                          " is not an entry of menu " + std::to_string(node->rid));
    node->items.erase(it);
    return json(nullptr);
  }
  if (command == "remove_at") {
    if (!has_entries(node->kind)) return not_for("entries");
    auto position = fields.required(fields.number("position"), "position");
    if (fields.fault()) return call.invalid(*fields.fault());
    if (position >= node->items.size()) return json(nullptr);
    auto removed = node->items[position];
    node->items.erase(node->items.begin() + static_cast<std::ptrdiff_t>(position));
    return handle_of(removed);
  }
  if (command == "items") {
    if (!has_entries(node->kind)) return not_for("entries");
    json list = json::array();
    for (const auto& entry : node->items) list.push_back(handle_of(entry));
    return list;
  }
  if (command == "get") {
    if (!has_entries(node->kind)) return not_for("entries");
    auto id = fields.required(fields.text("id"), "id");
    if (fields.fault()) return call.invalid(*fields.fault());
    for (const auto& entry : node->items)
      if (entry->id == id) return handle_of(entry);
    return json(nullptr);
  }
  if (command == "text" || command == "set_text") {
    if (node->kind == MenuKind::Menu) return not_for("text");
    if (command == "text")
      return json(node->role && node->text.empty() ? default_text(*node->role) : node->text);
    auto text = fields.required(fields.text("text"), "text");
    if (fields.fault()) return call.invalid(*fields.fault());
    node->text = std::move(text);
    return json(nullptr);
  }
  if (command == "is_enabled" || command == "set_enabled") {
    if (node->kind == MenuKind::Menu) return not_for("enabled state");
    if (command == "is_enabled") return json(node->enabled);
    auto enabled = fields.required(fields.flag("enabled"), "enabled");
    if (fields.fault()) return call.invalid(*fields.fault());
    node->enabled = enabled;
    return json(nullptr);
  }
  if (command == "is_checked" || command == "set_checked") {
    if (node->kind != MenuKind::Check) return not_for("check mark");
    if (command == "is_checked") return json(node->checked);
    auto checked = fields.required(fields.flag("checked"), "checked");
    if (fields.fault()) return call.invalid(*fields.fault());
    node->checked = checked;
    return json(nullptr);
  }
  if (command == "set_accelerator") {
    if (!has_accelerator(node->kind)) return not_for("accelerator");
    auto text = fields.text("accelerator");
    if (fields.fault()) return call.invalid(*fields.fault());
    std::optional<Accelerator> accelerator;
    if (text && !(accelerator = parse_accelerator(*text)))
      return call.invalid("accelerator \"" + *text + "\" is not understood");
    node->accelerator = accelerator;
    return json(nullptr);
  }
  if (command == "set_icon") {
    if (node->kind != MenuKind::Icon) return not_for("icon");
    auto image = icon(call, args.contains("icon") ? args["icon"] : json());
    if (auto* refusal = std::get_if<Refusal>(&image)) return *refusal;
    node->icon = std::move(std::get<std::optional<Image>>(image));
    return json(nullptr);
  }
  if (command == "popup") {
    if (!has_entries(node->kind)) return not_for("entries to show");
    const std::string label = fields.text("window").value_or(call.owner.label);
    if (fields.fault()) return call.invalid(*fields.fault());
    std::optional<Position> at;
    if (const json* point = field(args, "at")) {
      if (!point->is_object() || !point->contains("x") || !point->contains("y") ||
          !(*point)["x"].is_number() || !(*point)["y"].is_number())
        return call.invalid("`at` must be {x, y}");
      at = Position{(*point)["x"].get<double>(), (*point)["y"].get<double>()};
    }
    if (!host_.has_window(label)) return call.invalid("window " + label + " not found");
    if (!host_.popup_menu(label, shown_menu(*node), at))
      return Refusal{"window " + label + " is not shown"};
    return json(nullptr);
  }
  if (command == "set_as_window_menu") {
    const std::string label = fields.text("window").value_or(call.owner.label);
    if (fields.fault()) return call.invalid(*fields.fault());
    return show_on_window(call, node, label);
  }
  if (command == "set_as_app_menu") return show_on_window(call, node, call.owner.label);
  return Refusal{"command plugin:menu|" + std::string(command) + " not found"};
}

void PageResources::menu_activated(Rid item, std::optional<bool> checked) {
  auto it = nodes_.find(item);
  auto node = it == nodes_.end() ? nullptr : it->second.lock();
  // Predefined items are carried out by the framework itself.
  if (!node || !node->alive || node->kind == MenuKind::Predefined) return;
  if (checked && node->kind == MenuKind::Check) node->checked = *checked;
  if (node->handler) host_.send_channel(node->owner, *node->handler, json(node->id).dump());
  refresh();
}

// --- trays -----------------------------------------------------------------------------------

std::optional<Rid> PageResources::tray_by_id(const Owner& owner, const std::string& id) {
  for (auto& [rid, entry] : entries_) {
    auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&entry.value);
    if (tray && entry.owner == owner && (*tray)->id == id) return rid;
  }
  return std::nullopt;
}

Answer PageResources::tray_call(const Call& call) {
  const auto& command = call.command;
  Fields fields(call.args);
  if (command == "set_temp_dir_path") return json(nullptr);  // icons are never written to files
  if (command == "get_by_id" || command == "remove_by_id") {
    auto id = fields.required(fields.text("id"), "id");
    if (fields.fault()) return call.invalid(*fields.fault());
    const auto rid = tray_by_id(call.owner, id);
    if (!rid) return json(nullptr);
    if (command == "get_by_id") return json(*rid);
    entries_.erase(*rid);
    return json(nullptr);
  }
  if (command == "new") {
    static const json no_options = json::object();
    const json* options = field(call.args, "options");
    if (!options) options = &no_options;
    if (!options->is_object()) return call.invalid("`options` must be an object");
    auto record = std::make_unique<TrayRecord>();
    if (const json* channel = field(call.args, "handler")) {
      record->handler = channel_id_of(*channel);
      if (!record->handler) return call.invalid("`handler` must be a channel");
    }
    const Call settings{call.owner, call.command, *options};
    Answer set = tray_setter(settings, *record);
    if (refused(set)) return set;
    auto id = Fields(*options).text("id");
    if (id && tray_by_id(call.owner, *id)) return call.invalid("a tray with id " + *id + " exists");
    auto rid = add(call.owner, std::move(record));
    if (auto* refusal = std::get_if<Refusal>(&rid)) return *refusal;
    auto& tray = *std::get<std::unique_ptr<TrayRecord>>(entries_.at(std::get<Rid>(rid)).value);
    tray.id = id.value_or(std::to_string(std::get<Rid>(rid)));
    tray.view = host_.create_tray(std::get<Rid>(rid), call.owner.label);
    refresh();
    return json::array({std::get<Rid>(rid), tray.id});
  }
  const json* rid = field(call.args, "rid");
  auto tray = resource<TrayRecord>(call, rid ? *rid : json());
  if (auto* refusal = std::get_if<Refusal>(&tray)) return *refusal;
  if (command == "set_icon_as_template") return json(nullptr);  // another desktop's icon style
  Answer answer = tray_setter(call, *std::get<TrayRecord*>(tray));
  if (!refused(answer)) refresh();
  return answer;
}

// The setters, and "new" with its options: each key that is given is set.
Answer PageResources::tray_setter(const Call& call, TrayRecord& tray) {
  const auto& command = call.command;
  const bool all = command == "new";
  auto wants = [&](std::string_view setter) { return all || command == setter; };
  if (!wants("set_tooltip") && !wants("set_title") && !wants("set_visible") &&
      !wants("set_show_menu_on_left_click") && !wants("set_icon") && !wants("set_menu"))
    return Refusal{"command plugin:tray|" + std::string(command) + " not found"};
  // Everything is read and checked first: a refused call changes nothing.
  Fields fields(call.args);
  const char* on_left_key = all ? "menuOnLeftClick" : "onLeft";
  auto tooltip = wants("set_tooltip") ? fields.text("tooltip") : std::nullopt;
  auto title = wants("set_title") ? fields.text("title") : std::nullopt;
  auto visible = wants("set_visible") ? fields.flag("visible") : std::nullopt;
  auto on_left = wants("set_show_menu_on_left_click") ? fields.flag(on_left_key) : std::nullopt;
  if (command == "set_visible") fields.required(visible, "visible");
  if (command == "set_show_menu_on_left_click") fields.required(on_left, on_left_key);
  if (fields.fault()) return call.invalid(*fields.fault());
  std::optional<Image> image;
  if (wants("set_icon")) {
    auto given = icon(call, call.args.contains("icon") ? call.args["icon"] : json());
    if (auto* refusal = std::get_if<Refusal>(&given)) return *refusal;
    image = std::move(std::get<std::optional<Image>>(given));
  }
  std::shared_ptr<MenuNode> menu;
  if (const json* value = wants("set_menu") ? field(call.args, "menu") : nullptr) {
    auto node = menu_node(call, *value);
    if (auto* refusal = std::get_if<Refusal>(&node)) return *refusal;
    if (!has_entries(std::get<0>(node)->kind))
      return call.invalid("a tray's menu must be a Menu or a Submenu");
    menu = std::get<0>(node);
  }
  if (wants("set_tooltip")) tray.tooltip = tooltip.value_or("");
  if (wants("set_title")) tray.title = title.value_or("");
  if (wants("set_visible")) tray.visible = visible.value_or(true);
  if (wants("set_show_menu_on_left_click")) tray.menu_on_left_click = on_left.value_or(true);
  if (wants("set_icon")) tray.icon = std::move(image);
  if (wants("set_menu")) tray.menu = std::move(menu);
  return json(nullptr);
}

void PageResources::tray_event(Rid rid, const TrayEvent& event) {
  auto it = entries_.find(rid);
  if (it == entries_.end()) return;
  auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&it->second.value);
  if (!tray || !(*tray)->handler) return;
  json payload{{"type", event.double_click ? "DoubleClick" : "Click"},
               {"id", (*tray)->id},
               {"button", button_name(event.button)},
               {"position", {{"x", event.position.x}, {"y", event.position.y}}}};
  host_.send_channel(it->second.owner, *(*tray)->handler, payload.dump());
}

}  // namespace platform::resources
