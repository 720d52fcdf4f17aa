/*
 * Creates the main window and keeps the login state the rest of the program reads. main_create
 * stores the user agent and starts a building thread, which prepares the options and then has the
 * main thread create the window and install its handlers. When a page starts loading, its URL
 * decides the login state sent out as "onLoggedIn"; the flag itself changes only when the page
 * reports back through on_login_changed. The shared values each sit behind their own lock, so no
 * two of them are read or changed as one step.
 */
#include "main/windows/main_window.hpp"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "build_settings.hpp"
#include "events/event_forms.hpp"
#include "main/endpoints.hpp"
#include "main/windows/deep_links.hpp"
#include "main/windows/mini_window.hpp"
#include "menu/app_menu.hpp"
#include "menu/login_menus.hpp"
#include "platform/bounded_json.hpp"
#include "platform/deep_link.hpp"
#include "platform/text.hpp"
#include "platform/threads.hpp"
#include "utils/locale.hpp"
#include "utils/program_files.hpp"
#include "webview_window/theme.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

// One process-wide value behind its own lock; each access is one read or one write.
template <class T>
class Shared {
 public:
  explicit Shared(T initial) : value_(std::move(initial)) {}
  // Returns a copy, so nothing refers to the value once the lock is released. A get followed by a
  // set is not one step, which is why claiming a build goes through an atomic exchange instead.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

Shared<bool>& login_flag_value() {
  static Shared<bool> value(false);
  return value;
}
Shared<std::string>& stored_user_agent_value() {
  static Shared<std::string> value("");
  return value;
}
Shared<bool>& main_page_started_value() {
  static Shared<bool> value(false);
  return value;
}
// Set while a build of the main window is under way, so that a second main_create does not
// start another one.
std::atomic<bool> main_building{false};

// Continuation bytes have the top bits 10. In the pair C3 A9, A9 masked with C0 gives 80 and
// matches, while the lead byte C3 gives C0 and does not.
bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Builds the window and installs its handlers, in one step on the main thread.
void build_on_main(platform::App& app, const platform::WindowOptions& options,
                   const std::string& web_origin) {
  if (!app.create_window(options)) return;  // a window "main" exists already
  app.on_navigation(labels::kMain,
                    [&app](const std::string& url) { on_main_navigation(app, url); });
  // `web_origin` is captured by copy because the string it refers to belongs to create_main_window
  // and is gone once the build ends.
  app.on_page_load(labels::kMain,
                   [&app, web_origin](platform::PageLoadEvent stage, const std::string& url) {
                     on_main_page_load(app, stage, url, web_origin);
                   });
  if (auto main = app.get_window(labels::kMain)) menu::trace_menu(*main);
}

// The text argument `key` of a call, when the arguments have one.

}  // namespace

std::string clean_user_agent(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) kept.push_back(c);
  }
  // The repair comes before the length check because it can lengthen the text: a replacement
  // character takes three bytes where one bad byte stood.
  std::string clean = platform::utf8_lossy(kept);
  if (clean.size() > kMaxPageUserAgent) {
    // Steps back while the first byte to be dropped continues a character. With a three-byte
    // character at 510 to 512, `end` moves from 512 to 510 and the whole character goes. Reading
    // `clean[end]` is in range because the text is longer than the limit.
    std::size_t end = kMaxPageUserAgent;
    while (end > 0 && is_utf8_continuation(clean[end])) --end;
    clean.resize(end);
  }
  return clean;
}

// For "X" and version "1.2" the result ends in ",v1.2"; an empty `ua` leaves the separating space
// in front.
std::string service_user_agent(std::string_view ua, std::string_view version) {
  std::string agent(ua);
  agent += ' ';
  agent += kUserAgentToken;
  agent += 'v';
  agent += version;
  return agent;
}

bool is_login_url(const platform::Url& url, std::string_view web_origin) {
  auto origin = platform::Url::parse(web_origin);
  if (!origin || !origin->has_host() || !url.has_host()) return false;
  // The host kind is compared as well as the text. The same host on another port still matches,
  // but the same host under another scheme does not.
  return url.scheme() == origin->scheme() && url.host_kind() == origin->host_kind() &&
         url.hostname() == origin->hostname();
}

bool is_login_url(std::string_view url, std::string_view web_origin) {
  auto parsed = platform::Url::parse(url);
  return parsed && is_login_url(*parsed, web_origin);
}

std::string logged_in_payload(bool is_login) {
  return nlohmann::json{{"isLogin", is_login}}.dump();
}

std::chrono::milliseconds load_commit_bound() {
  if (!build_settings::kTraceCalls) return kLoadCommitBound;
  const char* asked = std::getenv("TAROVA_TEST_LOAD_COMMIT_MS");
  if (asked == nullptr) return kLoadCommitBound;
  const std::string_view text(asked);
  long ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The whole text must be a number: "1500" gives 1500 ms, while "1500ms", "0", "-5", an empty
  // value and one too large for long all fall back to the normal bound.
  if (error != std::errc() || end != text.data() + text.size() || ms <= 0) return kLoadCommitBound;
  return std::chrono::milliseconds(ms);
}

platform::LoadFailureNotice load_failure_notice(const nlohmann::json& table) {
  std::string retry = utils::i18n_text(table, "desktop", "DESKTOP_RETRY");
  while (!retry.empty() && retry.back() == ' ') retry.pop_back();  // stored with a trailing gap
  return {utils::i18n_text(table, "desktop", "DESKTOP_NETWORK_ERROR_1"),
          utils::i18n_text(table, "desktop", "DESKTOP_NETWORK_ERROR_2"), std::move(retry),
          load_commit_bound()};
}

platform::WindowOptions main_window_options(std::string start_url, std::string user_agent,
                                            platform::Theme theme, platform::Menu menu) {
  platform::WindowOptions o;
  o.label = std::string(labels::kMain);
  o.url = std::move(start_url);
  o.title = "Tarova Didi";
  o.width = 1200;
  o.height = 800;
  o.min_size = platform::Size{400, 630};
  o.center = true;
  // Created hidden, and stays so until something like show_main brings it up.
  o.visible = false;
  o.theme = theme;
  o.user_agent = std::move(user_agent);
  o.init_scripts = {std::string(utils::program_script("main_init.js"))};
  o.enable_navigation_api = true;
  o.menu = std::move(menu);
  return o;
}

void create_main_window(platform::App& app, std::string ua) {
  const std::string web_origin = web_server_url();
  std::string start = platform::main_start_url(web_origin, deep_link_store().current());
  // Cleaned here as well, because main_create hands over the page's raw text and keeps the cleaned
  // copy only in the shared value.
  std::string agent = service_user_agent(clean_user_agent(ua), build_settings::kVersion);
  auto theme = get_current_theme(app);
  // An unreadable theme is reported but does not stop the build; the window then starts light.
  if (!theme) report_theme_failure();
  platform::Menu bar = menu::build_app_menu(app, false);
  auto options = main_window_options(std::move(start), std::move(agent),
                                     theme.value_or(platform::Theme::Light), std::move(bar));
  options.load_failure = load_failure_notice(utils::load_i18n_table(app));
  // Waiting for the main thread is what lets the lambda refer to these locals. Calls that need not
  // run there are made before this point, so the main thread is held only for the creation itself.
  app.run_on_main_sync([&] { build_on_main(app, options, web_origin); });
}

bool on_main_navigation(platform::App& app, const std::string&) {
  close_aux_windows(app);
  return true;
}

void on_main_page_load(platform::App& app, platform::PageLoadEvent stage, const std::string& url,
                       const std::string& web_origin) {
  if (stage != platform::PageLoadEvent::Started) return;
  // Marked before the event goes out, so a main_create sent in reply to it already finds the page
  // started and is answered.
  main_page_started_value().set(true);
  app.emit("onLoggedIn", logged_in_payload(is_login_url(url, web_origin)));
}

void main_create(platform::App& app, const std::string& ua) {
  // Stored on each call, even when the window exists or is being built; a window already created
  // keeps the agent it was given.
  stored_user_agent_value().set(clean_user_agent(ua));
  auto main = app.get_window(labels::kMain);
  if (!main) {
    bool idle = false;
    // Only one caller can turn false into true, so two calls arriving together start one build.
    if (!main_building.compare_exchange_strong(idle, true)) return;  // a build is under way
    // `ua` is copied because the detached thread outlives this call. `app` is only referred to and
    // must outlive the build, which main_window_building lets others check.
    auto build = [&app, ua] {
      create_main_window(app, ua);
      main_building.store(false);
    };
    try {
      platform::start_thread(build).detach();
    } catch (const std::system_error&) {
      // No thread started, so nothing else would clear the claim, and later calls would be ignored
      // for good.
      main_building.store(false);
    }
    return;
  }
  if (!main_page_started_value().get()) return;  // the coming page start answers
  // Worked out from the URL main shows now and sent to "welcome" alone, unlike the report at a
  // page start, which goes to every page.
  app.emit_to(labels::kWelcome, "onLoggedIn",
              logged_in_payload(is_login_url(main->url(), web_server_url())));
}

void show_main(platform::App& app) {
  hide_window(app, labels::kWelcome);
  show_window(app, labels::kMain, true);
}

// The login state decides what closing the main window does, which form both menus take, whether
// the tray shows, and, once logged in, that the mini window exists.
void on_login_changed(platform::App& app, const std::string& payload_json) {
  // The page's record is one boolean; anything much longer is not one and is not parsed.
  constexpr std::size_t kMaxLoginPayload = 1024;
  if (!platform::is_bounded_json(payload_json, kMaxLoginPayload)) return;
  auto login = events::read_login_event(payload_json);
  if (!login) return;
  // Written before the menus and the mini window are started, so anything they run that reads the
  // flag sees the new state.
  set_login_flag(login->is_login);
  menu::spawn_login_menus(app, login->is_login);
  if (login->is_login) spawn_mini_window(app);
}

bool is_logged_in() {
  return login_flag();
}

bool login_flag() {
  return login_flag_value().get();
}
void set_login_flag(bool logged_in) {
  login_flag_value().set(logged_in);
}
std::string stored_user_agent() {
  return stored_user_agent_value().get();
}
bool main_page_started() {
  return main_page_started_value().get();
}
bool main_window_building() {
  return main_building.load();
}
// Leaves `main_building` alone: a build still under way owns it and clears it when it ends.
void reset_main_window_state() {
  set_login_flag(false);
  stored_user_agent_value().set("");
  main_page_started_value().set(false);
}

}  // namespace app
