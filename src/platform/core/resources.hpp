#pragma once
// The pages' resources: images, menus and trays that a page makes through "plugin:image|...",
// "plugin:menu|...", "plugin:tray|..." and closes through "plugin:resources|close". Each has an
// integer id (rid) handed to the page. A resource belongs to the page that made it (its window and
// origin): no other page can use or close it, and all of a window's resources go when its
// main-frame document changes or the window goes. Everything here is display-free; the host (the
// GTK side) decodes pictures and shows menus and trays.
//
// Argument and answer forms (all other keys are ignored):
//   image  new {rgba, width, height} -> rid      rgba: a list of bytes or Base64 text
//          from_bytes {bytes} -> rid               bytes: an encoded picture (PNG, JPEG ...), same
//          forms size {rid} -> {width, height}           rgba {rid} -> [bytes] from_path: refused
//          (pages do not read files)
//   menu   new {kind, options?, handler?} -> [rid, id]
//            kind: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"
//            options: id, text, enabled, checked (Check), accelerator, icon (Icon), item
//            (Predefined: "Separator", "Cut", "Copy", "Paste", "SelectAll", "Undo", "Redo"), items
//            (Menu, Submenu: each [rid, kind] or nested options, whose kind is their "kind" or
//            else follows from their keys: item, items, checked, icon, otherwise MenuItem)
//            handler: a channel; a click on a plain, check or icon item sends it the item's id
//          append/prepend {rid, items}, insert {rid, items, position}: items one [rid, kind] or a
//            list of them
//          remove {rid, item: [rid, kind]}, remove_at {rid, position} -> [rid, kind] | null
//          items {rid} -> [[rid, kind]...], get {rid, id} -> [rid, kind] | null (direct entries)
//          text/set_text {text}, is_enabled/set_enabled {enabled}, is_checked/set_checked
//            {checked}, set_accelerator {accelerator | null}, set_icon {icon | null}
//          popup {rid, window?, at?: {x, y}} at the pointer or at that point of the page (logical)
//          set_as_window_menu {rid, window?}; set_as_app_menu {rid}: the calling window's, as this
//            desktop has no application-wide menu bar; the two "_nsapp" commands do nothing
//          create_default {} -> [rid, id]: a menu with the Edit submenu
//          Every menu command takes {rid, kind?}; a kind that is given must be the resource's.
//   tray   new {options?: {id?, icon?, menu?, tooltip?, title?, menuOnLeftClick?, visible?},
//            handler?} -> [rid, id]; events to the handler: {type: "Click" | "DoubleClick", id,
//            button: "Left" | "Middle" | "Right", position: {x, y}}
//          get_by_id {id} -> rid | null, remove_by_id {id}, set_icon {rid, icon | null},
//          set_menu {rid, menu: rid | null}, set_tooltip {rid, tooltip}, set_title {rid, title},
//          set_visible {rid, visible}, set_show_menu_on_left_click {rid, onLeft};
//          set_icon_as_template and set_temp_dir_path do nothing on this desktop
//   resources close {rid}
// An icon is an image rid or {rgba, width, height}. Windows are named by label.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app.hpp"
#include "platform/image.hpp"
#include "platform/menu.hpp"

namespace platform::resources {

using Rid = std::uint64_t;

// Limits that keep a page from making the program build or hold too much.
inline constexpr int kMaxImageSide = 4096;
inline constexpr std::size_t kMaxImagePixels = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxEncodedImageBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxResourcesPerWindow = 4096;
inline constexpr std::size_t kMaxMenuEntries = 500;    // direct entries of one menu
inline constexpr std::size_t kMaxMenuDepth = 16;       // nested options; shown submenu levels
inline constexpr std::size_t kMaxShownEntries = 2000;  // entries of one shown menu in all
inline constexpr std::size_t kMaxTextBytes = 4096;

// The page that made a resource.
struct Owner {
  std::string label;
  std::string origin;
  // The document and page token of the call that made it: channel messages go to that page only.
  std::uint64_t document = 0;
  std::string token;
  // Resources are shared by the pages of one origin in one window (frames included).
  bool operator==(const Owner& other) const {
    return label == other.label && origin == other.origin;
  }
};

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

enum class MouseButton { Left, Middle, Right };
struct TrayEvent {
  bool double_click = false;
  MouseButton button = MouseButton::Left;
  Position position;  // physical pixels on the screen
};

// What a page tray shows.
struct TrayLook {
  std::optional<Image> icon;
  std::string tooltip;
  std::string title;
  bool visible = true;
  bool menu_on_left_click = true;
  std::optional<Menu> menu;
  bool operator==(const TrayLook&) const = default;
};

// One tray on the screen; destroying it removes the tray.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void show(const TrayLook& look) = 0;
};

// What the resources need of the display.
class Host {
 public:
  virtual ~Host() = default;
  virtual bool has_window(const std::string& label) const = 0;
  // The menu bar of window `label` shows `menu` from now on; none: the window's own menu again.
  virtual void show_page_menu(const std::string& label, const std::optional<Menu>& menu) = 0;
  // An encoded picture as RGBA, or why not.
  virtual std::variant<Image, std::string> decode_image(const std::string& bytes) = 0;
  // Opens `menu` over window `label`: at `at` (logical pixels of its page) or at the pointer.
  // False when the window is not on screen.
  virtual bool popup_menu(const std::string& label, const Menu& menu,
                          std::optional<Position> at) = 0;
  // A new tray; its clicks come back through PageResources::tray_event with `rid`, and its
  // menu's predefined items act on the page of window `label`.
  virtual std::unique_ptr<TrayView> create_tray(Rid rid, const std::string& label) = 0;
  virtual void send_channel(const Owner& owner, std::uint64_t channel,
                            const std::string& payload_json) = 0;
};

struct Refusal {
  std::string message;
};
using Answer = std::variant<nlohmann::json, Refusal>;

// One entry of a page menu, or a page menu itself. A node may be an entry of several menus of
// its page; it lives while its page holds its rid or a menu holds it.
struct MenuNode {
  MenuKind kind = MenuKind::MenuItem;
  Rid rid = 0;
  Owner owner;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;                          // Check
  std::optional<Accelerator> accelerator;        // MenuItem, Check, Icon
  std::optional<Image> icon;                     // Icon
  std::optional<PredefinedItem> role;            // Predefined; none: a separator
  std::optional<std::uint64_t> handler;          // the channel its clicks go to
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu, Submenu
  bool alive = true;                             // false once its page is gone
};

struct TrayRecord {
  std::string id;
  std::optional<Image> icon;
  std::string tooltip;
  std::string title;
  bool visible = true;
  bool menu_on_left_click = true;
  std::shared_ptr<MenuNode> menu;
  std::optional<std::uint64_t> handler;
  std::unique_ptr<TrayView> view;
  std::optional<TrayLook> shown;
};

class PageResources {
 public:
  explicit PageResources(Host& host) : host_(host) {}
  PageResources(const PageResources&) = delete;
  PageResources& operator=(const PageResources&) = delete;

  // The services answered here.
  static bool serves(std::string_view service);
  // One call of "plugin:<service>|<command>"; answers exactly once.
  void handle(const InvocationPtr& invocation, std::string_view service, std::string_view command);
  Answer call(const Owner& caller, std::string_view service, std::string_view command,
              const std::string& args_json);

  // The window's main-frame document changed: every resource its pages made goes, with the
  // menus they set on any window.
  void drop_window_pages(const std::string& label) { drop(label, false); }
  // The window is gone: its pages' resources go, and so does any page menu shown on it.
  void window_gone(const std::string& label) { drop(label, true); }

  // A click on an entry of a shown page menu (`checked`: a check item's new state). Called after
  // the menu has closed: the shown menus may be rebuilt.
  void menu_activated(Rid item, std::optional<bool> checked);
  void tray_event(Rid tray, const TrayEvent& event);

  // How many resources pages hold (tests).
  std::size_t size() const { return entries_.size(); }

  using Value = std::variant<Image, std::shared_ptr<MenuNode>, std::unique_ptr<TrayRecord>>;
  struct Entry {
    Owner owner;
    Value value;
  };
  struct Call;

 private:
  Answer image_call(const Call& call);
  Answer menu_call(const Call& call);
  Answer node_call(const Call& call, const std::shared_ptr<MenuNode>& node);
  struct NodeCommands;  // node_call's table
  Answer tray_call(const Call& call);
  Answer tray_setter(const Call& call, TrayRecord& tray);
  Answer close(const Call& call);

  std::variant<Rid, Refusal> add(const Owner& owner, Value value, std::size_t count = 1);
  Entry* find(const Owner& owner, Rid rid);
  template <class T>
  std::variant<T*, Refusal> resource(const Call& call, const nlohmann::json& rid_value);
  std::variant<std::shared_ptr<MenuNode>, Refusal> menu_node(const Call& call,
                                                             const nlohmann::json& handle);
  std::variant<std::optional<Image>, Refusal> icon(const Call& call, const nlohmann::json& value);
  std::variant<std::shared_ptr<MenuNode>, Refusal> build_node(
      const Call& call, MenuKind kind, const nlohmann::json& options,
      std::optional<std::uint64_t> handler, std::size_t depth,
      std::vector<std::shared_ptr<MenuNode>>& made);
  std::variant<std::vector<std::shared_ptr<MenuNode>>, Refusal> entries_of(
      const Call& call, const nlohmann::json& value, const MenuNode& into);
  nlohmann::json handle_of(const std::shared_ptr<MenuNode>& node);
  Answer register_menu(const Call& call, const std::shared_ptr<MenuNode>& root,
                       const std::vector<std::shared_ptr<MenuNode>>& made);
  Answer show_on_window(const Call& call, const std::shared_ptr<MenuNode>& node,
                        const std::string& label);
  std::optional<Rid> tray_by_id(const Owner& owner, const std::string& id);
  void refresh();
  void drop(const std::string& label, bool window_gone);

  Host& host_;
  Rid next_rid_ = 0;
  std::map<Rid, Entry> entries_;
  // Menu entries by rid, also after their handles were closed, while a shown menu holds them.
  std::map<Rid, std::weak_ptr<MenuNode>> nodes_;
  struct WindowMenu {
    Owner owner;
    std::shared_ptr<MenuNode> menu;
    std::optional<Menu> shown;
  };
  std::map<std::string, WindowMenu> window_menus_;
};

// The menu data a page menu shows: every entry carries its rid as `resource`. Levels below
// kMaxMenuDepth and entries past kMaxShownEntries are left out.
Menu shown_menu(const MenuNode& root);

}  // namespace platform::resources
