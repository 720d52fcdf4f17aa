#pragma once
// The events exchanged with the pages: their names, the records they carry, and the two
// directions of payload text. Written payloads are compact JSON with the keys in record order;
// received payloads are read strictly, and a payload that does not read is simply not used.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace events {

// Sent by the native side.
inline constexpr std::string_view kLoggedIn = "onLoggedIn";
inline constexpr std::string_view kAccountMenuSelect = "onAccountMenuSelect";
inline constexpr std::string_view kNavigateUrl = "onNavigateUrl";
inline constexpr std::string_view kTranslationReady = "onTranslationReady";
inline constexpr std::string_view kTextTranslationRequest = "onTextTranslationRequest";
inline constexpr std::string_view kScreenCaptured = "onScreenCaptured";
inline constexpr std::string_view kWebsiteLanguageSelect = "onWebsiteLanguageSelect";
inline constexpr std::string_view kWebsiteLanguageData = "onWebsiteLanguageData";
inline constexpr std::string_view kAccountData = "onAccountData";
inline constexpr std::string_view kErrorData = "onErrorData";
inline constexpr std::string_view kUpdating = "onUpdating";
// To the exit window as it is about to show for a new question: it asks afresh.
inline constexpr std::string_view kQuitAsk = "onQuitAsk";
inline constexpr std::string_view kWebsiteTranslationReady = "onWebsiteTranslationReady";
inline constexpr std::string_view kLogClick = "onLogClick";
// Read by native listeners.
inline constexpr std::string_view kLoginChanged = "onLoginChanged";
inline constexpr std::string_view kNavigationChanged = "onNavigationChanged";
inline constexpr std::string_view kScroll = "scroll";
// Passed between pages (the injected scripts and the service page).
inline constexpr std::string_view kWebsiteTitle = "onWebsiteTitle";
inline constexpr std::string_view kWebsiteTranslationUrlChanged = "onWebsiteTranslationUrlChanged";
inline constexpr std::string_view kWebsiteTranslationLoad = "onWebsiteTranslationLoad";
inline constexpr std::string_view kWebsiteTranslationRequest = "onWebsiteTranslationRequest";
inline constexpr std::string_view kWebsiteTranslationProgress = "onWebsiteTranslationProgress";
inline constexpr std::string_view kWebsiteTranslationTranslated = "onWebsiteTranslationTranslated";
inline constexpr std::string_view kWebsiteTranslationResponse = "onWebsiteTranslationResponse";
inline constexpr std::string_view kThemeSelect = "onThemeSelect";
inline constexpr std::string_view kThemeChanged = "onThemeChanged";

struct LoginEvent {
  bool is_login = false;
};

struct ScrollEvent {
  float scroll_x = 0;
  float scroll_y = 0;
};

struct NavigationChangeEvent {
  std::string url;
};

struct AccountMenuSelectEvent {
  std::string type;
};

struct WebsiteLanguageDataEvent {
  std::string items;  // the picker's list as JSON text, passed on unparsed
  std::string selected;
};

struct AccountDataEvent {
  std::string web;
  std::string name;
  std::string email;
  std::string theme;
  bool is_new = false;
};

struct ErrorDataEvent {
  std::string title;
  std::string button_label;
  std::string body;
};

struct LogClickEvent {
  std::string ksc;
  std::string area;
};

// Payload texts. Text that is not valid UTF-8 (a window title, a clipboard text) has its bad
// bytes replaced by U+FFFD instead of failing the send.
std::string write_payload(const LoginEvent& event);
std::string write_payload(const AccountMenuSelectEvent& event);
std::string write_payload(const WebsiteLanguageDataEvent& event);
std::string write_payload(const AccountDataEvent& event);
std::string write_payload(const ErrorDataEvent& event);
std::string write_payload(const LogClickEvent& event);
std::string write_text_payload(std::string_view text);
std::string write_none_payload();
std::string write_url_list_payload(std::span<const std::string> urls);

// Received payloads. Each answers nothing when the payload is unusable: not exactly one JSON
// value, a key given twice, a field missing or of the wrong JSON type, an array of the wrong
// length. Nothing here throws or ends the process, whatever the text holds.
std::optional<LoginEvent> read_login_event(std::string_view payload);
std::optional<ScrollEvent> read_scroll_event(std::string_view payload);
std::optional<NavigationChangeEvent> read_navigation_change_event(std::string_view payload);
// The list of the framework's deep-link event (platform::kDeepLinkEvent): an array of strings
// (possibly empty).
std::optional<std::vector<std::string>> read_url_list(std::string_view payload);

}  // namespace events
