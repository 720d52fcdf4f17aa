#include "main/menus/menu_events.hpp"

#include <optional>
#include <string_view>

#include "capture/capture_windows.hpp"
#include "events/event_forms.hpp"
#include "main/endpoints.hpp"
#include "main/menus/open_browser.hpp"
#include "main/quit/quit_requests.hpp"
#include "main/windows/deep_links.hpp"
#include "menu/app_menu.hpp"
#include "platform/bounded_json.hpp"
#include "platform/url.hpp"
#include "utils/click_log.hpp"
#include "utils/program_files.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

// What an item needs besides the application: the web origin and the browser.
struct Context {
  platform::App& app;
  const std::string& base;
  const BrowserOpener& open_browser;
};

// The click log of an item, sent before or after its steps.
enum class Log { None, Before, After };

struct Row {
  std::string_view id;
  std::string_view area;  // the click log's area ("desktop" namespace)
  Log log;
  void (*steps)(const Context&);
};

void step_history(const Context& c, std::string_view script) {
  auto main = c.app.get_window(labels::kMain);
  if (!main) return;
  main->run_script(utils::program_script(script), "{}");
  show_window(c.app, labels::kMain, false);
}

// The service page in main acts on the account item once main is in front.
void account_action(const Context& c, std::string_view type) {
  show_window(c.app, labels::kMain, true);
  if (!c.app.get_window(labels::kMain)) return;
  c.app.emit_to(labels::kMain, events::kAccountMenuSelect,
                events::write_payload(events::AccountMenuSelectEvent{std::string(type)}));
}

void show_centered_after_capture(const Context& c, std::string_view label) {
  capture_close(c.app);
  show_window_centered(c.app, label);
}

constexpr Row kRows[] = {
    {"history_back", "", Log::None, [](const Context& c) { step_history(c, "history_back.js"); }},
    {"history_forward", "", Log::None,
     [](const Context& c) { step_history(c, "history_forward.js"); }},
    {"version", "mau.version", Log::After,
     [](const Context& c) { show_centered_after_capture(c, labels::kInfo); }},
    {"setting", "mau.set", Log::After,
     [](const Context& c) { show_centered_after_capture(c, labels::kSetting); }},
    {"move-web", "mau.openweb", Log::Before,
     [](const Context& c) {
       c.open_browser(c.base + "/login?url=" +
                      platform::percent_encode(c.base, platform::EncodeSet::Unreserved));
     }},
    {"login", "", Log::None, [](const Context& c) { account_action(c, "login"); }},
    {"logout", "mau.logout", Log::Before, [](const Context& c) { account_action(c, "logout"); }},
    {"text", "mau.text", Log::Before, [](const Context& c) { navigate_main(c.app, "/"); }},
    {"image", "mau.image", Log::Before, [](const Context& c) { navigate_main(c.app, "/image"); }},
    {"docs", "mau.docs", Log::Before, [](const Context& c) { navigate_main(c.app, "/docs"); }},
    {"website", "mau.website", Log::Before,
     [](const Context& c) { navigate_main(c.app, "/website"); }},
    {"account", "mau.account", Log::Before,
     [](const Context& c) { c.open_browser(c.base + "/management/account"); }},
    {"translation", "mau.account", Log::Before,
     [](const Context& c) { c.open_browser(c.base + "/management/translation"); }},
    {"screen_capture", "mau.capimage", Log::Before,
     [](const Context& c) { screen_capture(c.app); }},
};

const Row* find_row(std::string_view id) {
  for (const Row& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

void quit(platform::App& app) {
  // The click log is queued before the exit request, so it reaches the main window first.
  utils::emit_log_click(app, "desktop", "mau.finish");
  capture_close(app);
  request_quit(app, QuitSource::Menu);
}

}  // namespace

void on_menu_event(platform::App& app, const std::string& id, const BrowserOpener& open) {
  if (id == "quit") return quit(app);
  const Row* row = find_row(id);
  if (!row) return;
  const std::string base = web_server_url();
  const Context context{app, base, open};
  // Sent at once, so that the page sees the log and the item's own events in this order.
  if (row->log == Log::Before) utils::emit_log_click_now(app, "desktop", row->area);
  row->steps(context);
  if (row->log == Log::After) utils::emit_log_click_now(app, "desktop", row->area);
}

void on_menu_event(platform::App& app, const std::string& id) {
  on_menu_event(app, id, open_browser);
}

void on_tray_icon_event(platform::App& app) {
  show_window(app, labels::kMain, true);
  show_window(app, labels::kOriginal, false);
  show_window(app, labels::kTranslate, false);
}

// The history items follow the main window's page: off on the start page and under the image and
// document paths, on everywhere else.
void on_navigation_changed(platform::App& app, const std::string& payload_json) {
  // A page's address with a long text to translate in its query is still far below this.
  constexpr std::size_t kMaxNavigationPayload = 1024 * 1024;
  if (!platform::is_bounded_json(payload_json, kMaxNavigationPayload)) return;
  auto navigation = events::read_navigation_change_event(payload_json);
  if (!navigation) return;
  const bool enabled = menu::history_items_enabled(navigation->url, web_server_url());
  menu::set_history_nav_enabled(enabled);
  menu::spawn_menu_item_update(app, "history_back", enabled);
  menu::spawn_menu_item_update(app, "history_forward", enabled);
}

}  // namespace app
