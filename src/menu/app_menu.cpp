/*
 * Builds the application menu from fixed entry tables and localised texts, attaches it to the main
 * window and can describe it as JSON for the call trace. app_menu_model does the assembly without
 * touching the app and yields either a complete menu or the first text it could not find.
 * build_app_menu feeds it the loaded table and the history flag and treats a missing text as
 * fatal; apply_app_menu then attaches the result on the main thread. The history flag is shared
 * behind a mutex and read at each build, so setting it does not alter a menu already attached.
 */
#include "menu/app_menu.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "build_settings.hpp"
#include "menu/menu_text.hpp"
#include "utils/invariant.hpp"
#include "utils/locale.hpp"
#include "utils/trace_lines.hpp"
#include "window_labels.hpp"

namespace menu {

namespace {

using platform::Menu;
using platform::MenuItem;
using platform::PredefinedItem;

// One entry of a submenu: a plain item with its text's place in the table, or a separator (no id).
struct Entry {
  std::string_view id;
  std::string_view ns;
  std::string_view key;
};
// append recognises a separator by its empty id alone, so a real entry must have an id.
constexpr Entry kSeparator{};

constexpr Entry kHomeTop[] = {
    {"version", "desktop", "DESKTOP_DIDI_INFO"},
    kSeparator,
    {"setting", "desktop", "DESKTOP_SETTINGS"},
    {"move-web", "desktop", "DESKTOP_OPEN_DIDI_WEB"},
};
// The home submenu is split into a top and a bottom table because exactly one of these two entries
// goes between them, chosen by the login state.
constexpr Entry kLogin{"login", "desktop", "DESKTOP_LOG_IN"};
constexpr Entry kLogout{"logout", "common", "LOGOUT"};
constexpr Entry kHomeBottom[] = {
    kSeparator,
    {"quit", "desktop", "DESKTOP_EXIT"},
};
// Shown only while logged in.
constexpr Entry kMove[] = {
    {"text", "desktop", "DESKTOP_TEXT_TRANSLATION"},
    {"image", "desktop", "DESKTOP_IMAGE_TRANSLATION"},
    {"docs", "desktop", "DESKTOP_DOCUMENT_TRANSLATION"},
    {"website", "desktop", "DESKTOP_WEBSITE_TRANS"},
    kSeparator,
    {"screen_capture", "desktop", "DESKTOP_CAPTURE_TRANSLATE"},
    kSeparator,
    {"account", "desktop", "DESKTOP_ACCOUNT_MANAGEMENT"},
    {"translation", "common", "MANAGE_TRANSLATE"},
};

struct EditEntry {
  PredefinedItem role;
  std::string_view key;  // in "desktop"
};
constexpr EditEntry kEdit[] = {
    {PredefinedItem::Cut, "DESKTOP_CUT"},
    {PredefinedItem::Copy, "DESKTOP_COPY"},
    {PredefinedItem::Paste, "DESKTOP_PASTE"},
    {PredefinedItem::SelectAll, "DESKTOP_SELECT_ALL"},
};

// The history items' texts are fixed: U+3008 and U+3009.
constexpr const char* kBackText = "\u3008";
constexpr const char* kForwardText = "\u3009";

// Guards history_flag: a menu is built on whichever thread calls build_app_menu, which need not be
// the one that sets the flag.
std::mutex history_mutex;
// Until a page's state is recorded, the history items are built enabled.
bool history_flag = true;

// Collects the texts of one build; the first one missing is remembered and ends the build.
class Texts {
 public:
  // Keeps a reference, so the lookup must outlive this object.
  explicit Texts(const TextLookup& lookup) : lookup_(lookup) {}
  std::string operator()(std::string_view ns, std::string_view key) {
    // After a miss the lookup is not asked again and every further text comes back empty. The
    // assembly still runs to its end; its caller must check missing() and discard the menu.
    if (missing_) return {};
    if (auto text = lookup_(ns, key)) return *text;
    missing_ = MissingText{std::string(ns), std::string(key)};
    return {};
  }
  const std::optional<MissingText>& missing() const { return missing_; }

 private:
  const TextLookup& lookup_;
  std::optional<MissingText> missing_;
};

void append(std::vector<MenuItem>& items, const Entry& entry, Texts& texts) {
  if (entry.id.empty())
    items.push_back(MenuItem::separator());
  else
    items.push_back(MenuItem::item(std::string(entry.id), texts(entry.ns, entry.key)));
}

// Taking the table by array reference lets the compiler deduce its length, so entries can be added
// without a count to keep in step.
template <std::size_t N>
void append_all(std::vector<MenuItem>& items, const Entry (&entries)[N], Texts& texts) {
  for (const auto& entry : entries) append(items, entry, texts);
}

const char* predefined_name(PredefinedItem role) {
  switch (role) {
    case PredefinedItem::Cut:
      return "cut";
    case PredefinedItem::Copy:
      return "copy";
    case PredefinedItem::Paste:
      return "paste";
    case PredefinedItem::SelectAll:
      return "select_all";
    case PredefinedItem::Undo:
      return "undo";
    case PredefinedItem::Redo:
      return "redo";
  }
  return "";
}

// "Control+Shift+k": the modifiers in a fixed order, then the key.
std::string accelerator_text(const platform::Accelerator& accelerator) {
  using platform::Accelerator;
  std::string text;
  // The order comes from this list, not from the bits: Alt and Super with key "x" give
  // "Alt+Super+x", and no modifiers give the key alone.
  for (auto [bit, name] :
       {std::pair{Accelerator::kControl, "Control"}, std::pair{Accelerator::kShift, "Shift"},
        std::pair{Accelerator::kAlt, "Alt"}, std::pair{Accelerator::kSuper, "Super"}})
    if (accelerator.modifiers & bit) text += std::string(name) + "+";
  return text + accelerator.key;
}

// Calls itself for submenus, so nesting is followed to any depth. The list starts as an array so
// that an empty menu prints as [] and not null, and ordered_json keeps the fields in the order
// they are set.
nlohmann::ordered_json items_to_json(const std::vector<MenuItem>& items) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& item : items) {
    nlohmann::ordered_json entry;
    switch (item.kind) {
      case platform::MenuItemKind::Item:
      case platform::MenuItemKind::Check:
      case platform::MenuItemKind::Icon:
        entry["type"] = item.kind == platform::MenuItemKind::Item    ? "item"
                        : item.kind == platform::MenuItemKind::Check ? "check"
                                                                     : "icon";
        entry["id"] = item.id;
        entry["text"] = item.text;
        entry["enabled"] = item.enabled;
        if (item.kind == platform::MenuItemKind::Check) entry["checked"] = item.checked;
        // Only the icon's dimensions are written, which keeps pixel data out of the trace line.
        if (item.kind == platform::MenuItemKind::Icon)
          entry["icon"] = {{"width", item.icon.width}, {"height", item.icon.height}};
        break;
      case platform::MenuItemKind::Separator:
        entry["type"] = "separator";
        break;
      case platform::MenuItemKind::Submenu:
        entry["type"] = "submenu";
        entry["text"] = item.text;
        entry["enabled"] = item.enabled;
        entry["items"] = items_to_json(item.items);
        break;
      case platform::MenuItemKind::Predefined:
        entry["type"] = "predefined";
        entry["role"] = predefined_name(item.role);
        // An empty text stands for the platform's own wording, so that wording is what gets
        // printed.
        entry["text"] = item.text.empty() ? platform::default_text(item.role) : item.text;
        break;
    }
    // Outside the switch, so an accelerator is written for any kind of item that has one.
    if (item.accelerator) entry["accelerator"] = accelerator_text(*item.accelerator);
    list.push_back(std::move(entry));
  }
  return list;
}

[[noreturn]] void broken_installation(const MissingText& missing) {
  utils::broken_invariant("broken installation: no menu text " + missing.ns + "." + missing.key);
}

}  // namespace

bool history_nav_enabled() {
  std::lock_guard lock(history_mutex);
  return history_flag;
}

void set_history_nav_enabled(bool enabled) {
  std::lock_guard lock(history_mutex);
  history_flag = enabled;
}

// False on the start, image and document pages. With base B, "B/" and "B/?text=a" give false, and
// so does "B/images", since the paths are matched as prefixes; "B/website" and B without its slash
// give true.
bool history_items_enabled(std::string_view url, std::string_view base) {
  const std::string root = std::string(base) + "/";
  if (url == root) return false;
  for (std::string_view path : {"/?", "/image", "/docs"})
    if (url.starts_with(std::string(base) + std::string(path))) return false;
  return true;
}

std::variant<Menu, MissingText> app_menu_model(bool logged_in, bool history_enabled,
                                               const TextLookup& lookup) {
  Texts texts(lookup);
  std::vector<MenuItem> home;
  append_all(home, kHomeTop, texts);
  append(home, logged_in ? kLogout : kLogin, texts);
  append_all(home, kHomeBottom, texts);

  std::vector<MenuItem> edit;
  // Asks the lookup directly and not through texts, so a missing edit text does not fail the
  // build; the item gets an empty text instead.
  for (const auto& entry : kEdit)
    edit.push_back(MenuItem::predefined(entry.role, lookup("desktop", entry.key).value_or("")));

  // Logged out, the history items are enabled whatever the flag says; logged in, they follow it.
  const bool history = !logged_in || history_enabled;
  Menu menu;
  menu.items.push_back(MenuItem::item("history_back", kBackText, history));
  menu.items.push_back(MenuItem::item("history_forward", kForwardText, history));
  menu.items.push_back(MenuItem::submenu(texts("common", "HOME"), std::move(home)));
  // The top level thus has four entries when logged out and five when logged in, with this submenu
  // between home and edit.
  if (logged_in) {
    std::vector<MenuItem> move;
    append_all(move, kMove, texts);
    menu.items.push_back(MenuItem::submenu(texts("desktop", "DESKTOP_MOVE"), std::move(move)));
  }
  menu.items.push_back(MenuItem::submenu(texts("common", "EDIT2"), std::move(edit)));
  // Checked only here, once every entry and submenu title has been asked for. The text reported is
  // the first one missed in build order, where a submenu's entries come before its title.
  if (texts.missing()) return *texts.missing();
  return menu;
}

Menu build_app_menu(platform::App& app, bool logged_in) {
  const nlohmann::json table = utils::load_i18n_table(app);
  auto lookup = [&table](std::string_view ns, std::string_view key) {
    return menu_text(table, ns, key);
  };
  auto model = app_menu_model(logged_in, history_nav_enabled(), lookup);
  // broken_installation does not return, so the std::get below always finds a Menu.
  if (auto* missing = std::get_if<MissingText>(&model)) broken_installation(*missing);
  return std::get<Menu>(std::move(model));
}

void apply_app_menu(platform::App& app, bool logged_in) {
  Menu built = build_app_menu(app, logged_in);
  // The table is loaded and the menu built on the calling thread; only the attaching needs the
  // main thread. The call waits for it, which is why built can be captured by reference.
  app.run_on_main_sync([&] { attach_app_menu(app, built); });
}

void attach_app_menu(platform::App& app, const Menu& menu) {
  // The rebuild follows a page's report; without a main window there is nothing to change.
  auto main = app.get_window(labels::kMain);
  if (!main) return;
  remove_app_menu(app);
  main->set_menu(menu);
  trace_menu(*main);
}

void remove_app_menu(platform::App&) {}

void update_menu_item(platform::Window& main, std::string_view id, bool enabled) {
  // Traced only when the window reports success.
  if (main.set_menu_item_enabled(id, enabled)) trace_menu(main);
}

void spawn_menu_item_update(platform::App& app, const std::string& id, bool enabled) {
  // Queued rather than threaded: updates are applied in the order they were asked for.
  app.run_on_main([&app, id, enabled] {
    // Runs after the caller has returned, hence the copied id; the main window is looked up now
    // because it may have gone since the request was queued.
    if (auto main = app.get_window(labels::kMain)) update_menu_item(*main, id, enabled);
  });
}

nlohmann::ordered_json menu_to_json(const Menu& menu) {
  nlohmann::ordered_json out;
  out["items"] = items_to_json(menu.items);
  return out;
}

void trace_menu(platform::Window& window) {
  // Tested first, so with tracing off no menu is fetched or serialised.
  if (!build_settings::kTraceCalls) return;
  auto menu = window.menu();
  // A window without a menu still gets a trace line, with the JSON text null in place of the menu.
  std::string text = menu ? menu_to_json(*menu).dump() : "null";
  utils::trace::write(utils::trace::menu_line(window.label(), text));
}

}  // namespace menu
