#pragma once
// The main window ("main"): the service's web application behind its login page, with the user
// agent that marks the desktop shell, the logged-out application menu, the main start-up script,
// and the handlers that report navigations and the login state. Also the three commands that
// concern it as a whole.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/url.hpp"

namespace app {

// The token that the service looks for at the end of the user agent; it ends with its comma.
inline constexpr std::string_view kUserAgentToken = "ZuroDesktop,TarovaDidiApp/WIN,";
// The longest user-agent text taken from a page, in bytes.
inline constexpr std::size_t kMaxPageUserAgent = 512;

// A page's user-agent text made fit for a header: without control characters (below U+0020 and
// U+007F), valid UTF-8, at most kMaxPageUserAgent bytes, cut at a character boundary.
std::string clean_user_agent(std::string_view text);

// The user agent of the service windows: `ua`, a space, the token, "v" and the version.
std::string service_user_agent(std::string_view ua, std::string_view version);

// The login rule: the page counts as logged in when its scheme and host are the web origin's,
// compared exactly (ports are not looked at); a host may be a name or an IP address. A page
// without a host (about:blank, data:) counts as logged out.
bool is_login_url(const platform::Url& url, std::string_view web_origin);
// The same for a URL's text; one that does not parse counts as logged out.
bool is_login_url(std::string_view url, std::string_view web_origin);

// How long main's or mini's page may take to start arriving before its load is given up as
// failed: about what browsers wait before they show a page as not answering.
inline constexpr std::chrono::milliseconds kLoadCommitBound{30000};

// kLoadCommitBound, or in test builds TAROVA_TEST_LOAD_COMMIT_MS when it holds a positive number of
// milliseconds (so that tests need not wait the full bound). Other builds never read the variable.
std::chrono::milliseconds load_commit_bound();

// What main shows when the service cannot be reached, from a language table ("desktop" texts),
// and when a load passes load_commit_bound().
platform::LoadFailureNotice load_failure_notice(const nlohmann::json& table);

// The window's settings for the start URL, user agent, theme and menu.
platform::WindowOptions main_window_options(std::string start_url, std::string user_agent,
                                            platform::Theme theme, platform::Menu menu);

// Builds the hidden main window on the login page, waiting while the main thread creates it.
// Runs on a thread of its own; `ua` is the page's user-agent text.
void create_main_window(platform::App& app, std::string ua);

// Before each main-frame navigation of "main": closes the auxiliary windows. Always proceeds.
bool on_main_navigation(platform::App& app, const std::string& url);

// Each page load of "main": a start marks that a page has started and tells every page the login
// state of the URL as "onLoggedIn"; a finished load does nothing.
void on_main_page_load(platform::App& app, platform::PageLoadEvent stage, const std::string& url,
                       const std::string& web_origin);

// The "onLoggedIn" payload.
std::string logged_in_payload(bool is_login);

// Commands. main_create records `ua` and builds the main window when there is none and no build
// is under way; once a page has started in it, it sends "welcome" the login state again.
void main_create(platform::App& app, const std::string& ua);
// Hides "welcome" and shows "main" with the focus.
void show_main(platform::App& app);
// Listener of "onLoginChanged": the page's login state.
void on_login_changed(platform::App& app, const std::string& payload_json);
// The login state that the service page last reported.
bool is_logged_in();

// Shared state of the main window (each value behind its own lock).
bool login_flag();
void set_login_flag(bool logged_in);
std::string stored_user_agent();
bool main_page_started();
// Whether a build that main_create started has yet to end (it still uses its `app`).
bool main_window_building();
// Back to a fresh process's state: logged out, no user agent stored, no page started. For tests,
// whose cases share one process.
void reset_main_window_state();

}  // namespace app
