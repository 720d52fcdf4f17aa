/*
 * Holds the program's access lists as compile-time tables: granted service commands, the bridge's
 * own commands, refused commands, and the URL and event rules. The command lists are sorted by
 * constexpr code, and static_assert stops the build when the grant, bridge or refused list repeats
 * a name, or when a refused command is also granted. The lookups search by halving and so depend
 * on that order. permissions_with joins the tables and an origin table into one
 * platform::Permissions, and permissions does this with the default origins. The tables are
 * constant and static, so views and pointers into them stay valid.
 */
#include "permissions.hpp"

#include <algorithm>

#include "events/event_forms.hpp"
#include "window_labels.hpp"

namespace config {
namespace {

using S = CommandScope;

// The granted permissions and the commands each resolves to, service by service. A service's
// default set names its commands; an "allow-" permission names one command.
constexpr std::array kGrantedByPermission = std::to_array<GrantedCommand>({
    {"plugin:app|name", "core:app:default", S::kNone},
    {"plugin:app|version", "core:app:default", S::kNone},
    {"plugin:app|framework_version", "core:app:default", S::kNone},

    {"plugin:event|emit", "core:event:default", S::kNone},
    {"plugin:event|emit_to", "core:event:default", S::kNone},
    {"plugin:event|listen", "core:event:default", S::kNone},
    {"plugin:event|unlisten", "core:event:default", S::kNone},

    {"plugin:image|from_bytes", "core:image:default", S::kNone},
    {"plugin:image|from_path", "core:image:default", S::kNone},
    {"plugin:image|new", "core:image:default", S::kNone},
    {"plugin:image|rgba", "core:image:default", S::kNone},
    {"plugin:image|size", "core:image:default", S::kNone},

    {"plugin:menu|append", "core:menu:default", S::kNone},
    {"plugin:menu|create_default", "core:menu:default", S::kNone},
    {"plugin:menu|get", "core:menu:default", S::kNone},
    {"plugin:menu|insert", "core:menu:default", S::kNone},
    {"plugin:menu|is_checked", "core:menu:default", S::kNone},
    {"plugin:menu|is_enabled", "core:menu:default", S::kNone},
    {"plugin:menu|items", "core:menu:default", S::kNone},
    {"plugin:menu|new", "core:menu:default", S::kNone},
    {"plugin:menu|popup", "core:menu:default", S::kNone},
    {"plugin:menu|prepend", "core:menu:default", S::kNone},
    {"plugin:menu|remove", "core:menu:default", S::kNone},
    {"plugin:menu|remove_at", "core:menu:default", S::kNone},
    {"plugin:menu|set_accelerator", "core:menu:default", S::kNone},
    {"plugin:menu|set_as_app_menu", "core:menu:default", S::kNone},
    {"plugin:menu|set_as_help_menu_for_nsapp", "core:menu:default", S::kNone},
    {"plugin:menu|set_as_window_menu", "core:menu:default", S::kNone},
    {"plugin:menu|set_as_windows_menu_for_nsapp", "core:menu:default", S::kNone},
    {"plugin:menu|set_checked", "core:menu:default", S::kNone},
    {"plugin:menu|set_enabled", "core:menu:default", S::kNone},
    {"plugin:menu|set_icon", "core:menu:default", S::kNone},
    {"plugin:menu|set_text", "core:menu:default", S::kNone},
    {"plugin:menu|text", "core:menu:default", S::kNone},

    {"plugin:path|basename", "core:path:default", S::kNone},
    {"plugin:path|dirname", "core:path:default", S::kNone},
    {"plugin:path|extname", "core:path:default", S::kNone},
    {"plugin:path|is_absolute", "core:path:default", S::kNone},
    {"plugin:path|join", "core:path:default", S::kNone},
    {"plugin:path|normalize", "core:path:default", S::kNone},
    {"plugin:path|resolve", "core:path:default", S::kNone},
    {"plugin:path|resolve_directory", "core:path:default", S::kNone},

    {"plugin:resources|close", "core:resources:default", S::kNone},

    {"plugin:tray|get_by_id", "core:tray:default", S::kNone},
    {"plugin:tray|new", "core:tray:default", S::kNone},
    {"plugin:tray|remove_by_id", "core:tray:default", S::kNone},
    {"plugin:tray|set_icon", "core:tray:default", S::kNone},
    {"plugin:tray|set_icon_as_template", "core:tray:default", S::kNone},
    {"plugin:tray|set_menu", "core:tray:default", S::kNone},
    {"plugin:tray|set_show_menu_on_left_click", "core:tray:default", S::kNone},
    {"plugin:tray|set_temp_dir_path", "core:tray:default", S::kNone},
    {"plugin:tray|set_title", "core:tray:default", S::kNone},
    {"plugin:tray|set_tooltip", "core:tray:default", S::kNone},
    {"plugin:tray|set_visible", "core:tray:default", S::kNone},

    {"plugin:window|available_monitors", "core:window:default", S::kNone},
    {"plugin:window|current_monitor", "core:window:default", S::kNone},
    {"plugin:window|cursor_position", "core:window:default", S::kNone},
    {"plugin:window|get_all_windows", "core:window:default", S::kNone},
    {"plugin:window|inner_position", "core:window:default", S::kNone},
    {"plugin:window|inner_size", "core:window:default", S::kNone},
    {"plugin:window|internal_toggle_maximize", "core:window:default", S::kNone},
    {"plugin:window|is_closable", "core:window:default", S::kNone},
    {"plugin:window|is_decorated", "core:window:default", S::kNone},
    {"plugin:window|is_enabled", "core:window:default", S::kNone},
    {"plugin:window|is_focused", "core:window:default", S::kNone},
    {"plugin:window|is_fullscreen", "core:window:default", S::kNone},
    {"plugin:window|is_maximizable", "core:window:default", S::kNone},
    {"plugin:window|is_maximized", "core:window:default", S::kNone},
    {"plugin:window|is_minimizable", "core:window:default", S::kNone},
    {"plugin:window|is_minimized", "core:window:default", S::kNone},
    {"plugin:window|is_resizable", "core:window:default", S::kNone},
    {"plugin:window|is_visible", "core:window:default", S::kNone},
    {"plugin:window|monitor_from_point", "core:window:default", S::kNone},
    {"plugin:window|outer_position", "core:window:default", S::kNone},
    {"plugin:window|outer_size", "core:window:default", S::kNone},
    {"plugin:window|primary_monitor", "core:window:default", S::kNone},
    {"plugin:window|scale_factor", "core:window:default", S::kNone},
    {"plugin:window|theme", "core:window:default", S::kNone},
    {"plugin:window|title", "core:window:default", S::kNone},
    {"plugin:window|hide", "core:window:allow-hide", S::kNone},
    {"plugin:window|set_closable", "core:window:allow-set-closable", S::kNone},
    {"plugin:window|start_dragging", "core:window:allow-start-dragging", S::kNone},

    {"plugin:deep-link|get_current", "deep-link:default", S::kNone},

    {"plugin:dialog|ask", "dialog:default", S::kNone},
    {"plugin:dialog|confirm", "dialog:default", S::kNone},
    {"plugin:dialog|message", "dialog:default", S::kNone},
    {"plugin:dialog|open", "dialog:default", S::kNone},
    {"plugin:dialog|save", "dialog:default", S::kNone},

    {"plugin:http|fetch", "http:default", S::kHttp},
    {"plugin:http|fetch_cancel", "http:default", S::kHttp},
    {"plugin:http|fetch_read_body", "http:default", S::kHttp},
    {"plugin:http|fetch_send", "http:default", S::kHttp},

    {"plugin:os|family", "os:allow-family", S::kNone},
    {"plugin:os|locale", "os:allow-locale", S::kNone},

    {"plugin:process|exit", "process:default", S::kNone},
    {"plugin:process|restart", "process:default", S::kNone},

    {"plugin:shell|open", "shell:default", S::kNone},

    {"plugin:store|get", "store:allow-get", S::kNone},
    {"plugin:store|load", "store:allow-load", S::kNone},
    {"plugin:store|save", "store:allow-save", S::kNone},
    {"plugin:store|set", "store:allow-set", S::kNone},

    {"plugin:theme|get_theme", "theme:allow-get-theme", S::kNone},

    {"plugin:updater|check", "updater:default", S::kNone},
    {"plugin:updater|download", "updater:default", S::kNone},
    {"plugin:updater|download_and_install", "updater:default", S::kNone},
    {"plugin:updater|install", "updater:default", S::kNone},
});

// Takes the array by value, orders that copy and returns it, so the source table can stay grouped
// in whatever way reads best. Being constexpr, it runs during compilation when it initialises the
// tables below, and nothing is sorted at start-up.
template <class T, std::size_t N, class Key>
constexpr std::array<T, N> sorted(std::array<T, N> items, Key key) {
  // Names compare by character code, and a name that is the beginning of another comes first:
  // "plugin:menu|remove" lands before "plugin:menu|remove_at". std::sort may leave rows with equal
  // keys in either order, which cannot matter in the lists that are checked for duplicates.
  std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  return items;
}

// Tells whether each key is less than the next one. That is stronger than being sorted, because
// two equal neighbours fail as well. In a sorted array equal keys always stand side by side, so
// this one pass over neighbours finds every duplicate. An array of one element passes.
template <class T, std::size_t N, class Key>
constexpr bool strictly_ordered(const std::array<T, N>& items, Key key) {
  // Looks for the first pair that breaks the order. With keys get, set, set the pair get, set is
  // fine, but set is not less than set, so the search stops there, short of end(), and the result
  // is false.
  return std::adjacent_find(items.begin(), items.end(), [&](const T& a, const T& b) {
           return !(key(a) < key(b));
         }) == items.end();
}

// The key of a grant row is its name alone. The permission and the scope play no part, so one
// command listed under two permissions counts as a duplicate, even where the rest of the row
// differs.
constexpr auto command_name = [](const GrantedCommand& c) { return c.name; };
// The key for lists that hold bare names, so that they can go through the same sorted and
// strictly_ordered as the grant rows do.
constexpr auto itself = [](std::string_view s) { return s; };

// The grant in the order that find_granted_command needs. Lookups and the permission record use
// this table; kGrantedByPermission is only its source, so a new row goes there, at any place.
constexpr std::array kGranted = sorted(kGrantedByPermission, command_name);
// The size follows from the number of rows, so a row added or dropped by accident stops the build
// here. A wanted change to the grant has to change this number too. Replacing one row by another
// keeps the count and passes.
static_assert(kGranted.size() == 106, "the grant resolves to 106 service commands");
// find_granted_command returns a single row, so with two rows of one name but different scopes,
// the scope a caller sees would hang on how the sort happened to place them.
static_assert(strictly_ordered(kGranted, command_name), "a service command is listed twice");

// Sorted here rather than trusted to be typed in order, since is_bridge_command searches it by
// halving: a name out of place could be missed although it is in the list.
constexpr std::array kBridgeCommands = sorted(std::to_array<std::string_view>({
                                                  "background",
                                                  "browser_open",
                                                  "capture",
                                                  "capture_close",
                                                  "check_valid_installed",
                                                  "error_open",
                                                  "get_app_i18n_code",
                                                  "get_update_server",
                                                  "gnb_account_open",
                                                  "info_close",
                                                  "is_logged_in",
                                                  "license_open",
                                                  "listen_update_event",
                                                  "main_create",
                                                  "mini_mode_off",
                                                  "save_file",
                                                  "screen_capture",
                                                  "security_accessibility_open",
                                                  "security_screen_recording_open",
                                                  "send_log_click",
                                                  "show_main",
                                                  "terminate",
                                                  "text_translation_ready",
                                                  "update_history_open",
                                                  "update_theme",
                                                  "website_translation_create",
                                                  "website_translation_destroy",
                                                  "website_translation_language_open",
                                                  "website_translation_language_select",
                                                  "website_translation_reload",
                                                  "website_translation_resize",
                                                  "website_translation_translate",
                                                  "window_open",
                                              }),
                                              itself);
// As with the grant, adding or removing a bridge command means changing this number in the same
// edit.
static_assert(kBridgeCommands.size() == 33, "the bridge has 33 commands");
// A repeated name would still be found by the search, but it would make the count above stand for
// fewer commands than it says.
static_assert(strictly_ordered(kBridgeCommands, itself), "a bridge command is listed twice");
// Every row of the grant starts with "plugin:", so this keeps the two lists apart: no name can be
// both a bridge command and a granted service command, and the prefix alone tells which list to
// look in.
static_assert(std::none_of(kBridgeCommands.begin(), kBridgeCommands.end(),
                           [](std::string_view name) { return name.starts_with("plugin:"); }),
              "the bridge's own commands carry no service prefix");

// Test builds let the grant's contexts call the fault command besides the bridge's own.
constexpr auto kTestBuildBridgeCommands = [] {
  // One place more than the bridge list, 34 for its 33 names. The {} gives every element a value
  // from the start, which lets the array be filled step by step in a constant expression.
  std::array<std::string_view, kBridgeCommands.size() + 1> all{};
  std::copy(kBridgeCommands.begin(), kBridgeCommands.end(), all.begin());
  // The copy above fills the first 33 places, so the last one is still free for the extra command.
  all.back() = kTestFaultCommand;
  // The added name sits at the end whatever its spelling, so the whole list is sorted again to
  // keep it in the same order as kBridgeCommands.
  return sorted(all, itself);
}();

// The commands of the services that no page is granted: a call of one is refused as "not allowed",
// while a name that is none of the program's is "not found".
constexpr std::array kRefusedCommands = sorted(std::to_array<std::string_view>({
                                                   "plugin:app|app_hide",
                                                   "plugin:app|app_show",
                                                   "plugin:app|default_window_icon",
                                                   "plugin:app|set_app_theme",
                                                   "plugin:clipboard-manager|clear",
                                                   "plugin:clipboard-manager|read_image",
                                                   "plugin:clipboard-manager|read_text",
                                                   "plugin:clipboard-manager|write_html",
                                                   "plugin:clipboard-manager|write_image",
                                                   "plugin:clipboard-manager|write_text",
                                                   "plugin:deep-link|is_registered",
                                                   "plugin:deep-link|register",
                                                   "plugin:deep-link|unregister",
                                                   "plugin:os|arch",
                                                   "plugin:os|exe_extension",
                                                   "plugin:os|hostname",
                                                   "plugin:os|os_type",
                                                   "plugin:os|platform",
                                                   "plugin:os|version",
                                                   "plugin:shell|execute",
                                                   "plugin:shell|kill",
                                                   "plugin:shell|spawn",
                                                   "plugin:shell|stdin_write",
                                                   "plugin:store|clear",
                                                   "plugin:store|delete",
                                                   "plugin:store|entries",
                                                   "plugin:store|get_store",
                                                   "plugin:store|has",
                                                   "plugin:store|keys",
                                                   "plugin:store|length",
                                                   "plugin:store|reload",
                                                   "plugin:store|reset",
                                                   "plugin:store|values",
                                                   "plugin:theme|set_theme",
                                                   "plugin:window|center",
                                                   "plugin:window|close",
                                                   "plugin:window|create",
                                                   "plugin:window|destroy",
                                                   "plugin:window|maximize",
                                                   "plugin:window|minimize",
                                                   "plugin:window|set_always_on_top",
                                                   "plugin:window|set_focus",
                                                   "plugin:window|set_position",
                                                   "plugin:window|set_size",
                                                   "plugin:window|set_skip_taskbar",
                                                   "plugin:window|set_theme",
                                                   "plugin:window|set_title",
                                                   "plugin:window|show",
                                                   "plugin:window|toggle_maximize",
                                                   "plugin:window|unminimize",
                                               }),
                                               itself);
// Covers repeats inside this list; the next check covers names shared with the grant.
static_assert(strictly_ordered(kRefusedCommands, itself), "a refused command is listed twice");
// A name in both lists would be allowed by one and refused by the other, and the outcome would
// depend on which is consulted first. To grant "plugin:window|show", for example, take it out of
// the refused list, add its row to the grant and raise the count there from 106 to 107.
static_assert(std::none_of(kRefusedCommands.begin(), kRefusedCommands.end(),
                           [](std::string_view name) {
                             // A plain scan of the whole grant for each refused name, 50 times 106
                             // comparisons. It costs nothing at run time, as it is done by the
                             // compiler.
                             return std::any_of(
                                 kGranted.begin(), kGranted.end(),
                                 [&](const GrantedCommand& c) { return c.name == name; });
                           }),
              "a refused command is also granted");
// No command of the web-view service is granted.
constexpr std::array<std::string_view, 1> kRefusedServices = {"plugin:webview|"};

// A counterpart that this build does not set has no origin and so allows nothing.
constexpr std::array kHttpScopeAllow = std::to_array<UrlScopeEntry>({
    {TrustedContext::kUpdateHostDev, "/**"},
    {TrustedContext::kUpdateHostTest, "/**"},
    {TrustedContext::kUpdateHostStaging, "/**"},
    {TrustedContext::kUpdateHost, "/**"},
});

using U = ForeignEventUse;
namespace ev = events;

// The injected scripts of the two website-translation windows report through these events, and
// the service's start-up script of "main" through one; a foreign site in those windows can do
// nothing beyond what the scripts need.
constexpr std::array kForeignEventRules = std::to_array<ForeignEventRule>({
    {labels::kOriginal, U::kEmit, ev::kScroll, {}},
    {labels::kOriginal, U::kEmit, ev::kWebsiteTranslationLoad, {}},
    {labels::kOriginal, U::kEmit, ev::kWebsiteTranslationUrlChanged, {}},
    {labels::kOriginal, U::kEmit, ev::kWebsiteTranslationRequest, {}},
    {labels::kOriginal, U::kEmit, ev::kWebsiteTranslationProgress, {}},
    {labels::kOriginal, U::kEmit, ev::kWebsiteTranslationTranslated, {}},
    {labels::kOriginal, U::kEmitTo, ev::kWebsiteTitle, labels::kMain},
    {labels::kOriginal, U::kListen, ev::kWebsiteTranslationResponse, {}},
    {labels::kTranslate, U::kEmit, ev::kScroll, {}},
    {labels::kTranslate, U::kEmit, ev::kWebsiteTranslationLoad, {}},
    {labels::kTranslate, U::kEmit, ev::kWebsiteTranslationUrlChanged, {}},
    {labels::kTranslate, U::kEmit, ev::kWebsiteTranslationRequest, {}},
    {labels::kTranslate, U::kEmit, ev::kWebsiteTranslationProgress, {}},
    {labels::kTranslate, U::kEmit, ev::kWebsiteTranslationTranslated, {}},
    {labels::kTranslate, U::kEmitTo, ev::kWebsiteTitle, labels::kMain},
    {labels::kTranslate, U::kListen, ev::kWebsiteTranslationResponse, {}},
    {labels::kMain, U::kEmit, ev::kNavigationChanged, {}},
});

}  // namespace

// The rows come in name order, not in the service-by-service order of the source table. The span
// refers to the static table, so it can be kept and needs no freeing.
std::span<const GrantedCommand> granted_commands() {
  return kGranted;
}

// Finds the row of a service command by its exact, case-sensitive name, or gives nullptr when the
// command is not granted. Null does not tell a refused command from an unknown one, and bridge
// commands give null too, as they are not in this table. The row belongs to the static table: do
// not free it.
const GrantedCommand* find_granted_command(std::string_view name) {
  // Gives the first row whose name is not less than the one asked for, which need not be a match.
  // "plugin:store|has" is not granted and lands on "plugin:store|load", the next name in order.
  const auto it =
      std::lower_bound(kGranted.begin(), kGranted.end(), name,
                       [](const GrantedCommand& c, std::string_view n) { return c.name < n; });
  // The end test has to come first: "show_main" sorts after every "plugin:" name, so the search
  // gives end(), which must not be read. The comparison of names then turns a near miss, such as
  // load for has, into nullptr.
  return it != kGranted.end() && it->name == name ? &*it : nullptr;
}

// The bridge's own 33 names in sorted order. The fault command of test builds is added in a
// separate list that only permissions_with uses, so it does not come from here.
std::span<const std::string_view> bridge_commands() {
  return kBridgeCommands;
}

// Wants the whole name: "capture" is found, "capture_" is not, and an empty name gives false. It
// searches kBridgeCommands in every build, so in a test build its answer does not take in the
// extra list that permissions_with may hand out.
bool is_bridge_command(std::string_view name) {
  return std::binary_search(kBridgeCommands.begin(), kBridgeCommands.end(), name);
}

// Always four rows, whichever hosts the build sets, so the length says nothing about how many are
// in use. The rows name contexts and not addresses, and all carry the same path pattern.
std::span<const UrlScopeEntry> http_scope_allow_list() {
  return kHttpScopeAllow;
}

// Seventeen rows: the same eight for each of the two translation windows and one for the main
// window. They are grouped by window and not sorted, so a reader has to scan them. The last field
// is filled in only for kEmitTo rows, where it names the receiving window. An event added for one
// translation window usually needs its twin row for the other.
std::span<const ForeignEventRule> foreign_event_rules() {
  return kForeignEventRules;
}

// Joins the fixed tables with an origin table chosen by the caller. Only the address of origins is
// passed on, so the table must live as long as the result is used. A temporary would be accepted
// by the const reference and be gone once the calling statement ends, leaving the result with a
// dangling address.
platform::Permissions permissions_with(const OriginTable& origins) {
  // Both branches are turned into spans by hand because the two arrays differ in size, 34 and 33,
  // and so in type, and the conditional operator would find no common type for them.
  const std::span<const std::string_view> own =
      build_settings::kTestCommands ? std::span<const std::string_view>(kTestBuildBridgeCommands)
                                    : std::span<const std::string_view>(kBridgeCommands);
  // The values are matched by position, so their order must follow platform::Permissions. Take
  // care with own and kRefusedCommands: both are lists of names, and the element type alone would
  // not give away a swap.
  return platform::Permissions{
      &origins,        kGrantContexts,     kGrantWindowPattern, kGranted,        own,
      kHttpScopeAllow, kForeignEventRules, kRefusedCommands,    kRefusedServices};
}

// Uses the constant origin table, which outlives any result, so the caller has no lifetime to look
// after here.
platform::Permissions permissions() {
  return permissions_with(kOriginTable);
}

}  // namespace config
