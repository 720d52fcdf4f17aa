#pragma once
// The program's commands as pages call them: the 33 names, the arguments of each as a struct,
// and their decoding from the JSON object of a call. Decoding takes the arguments in the order
// of each command's table and stops at the first that fails; the refusal text names the key,
// the command and the reason, and goes back to the page as the invalid-arguments error.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarova {

// In the order of the dispatcher's table.
enum class Command : std::uint8_t {
  kUpdateTheme,
  kCaptureClose,
  kScreenCapture,
  kShowMain,
  kMainCreate,
  kIsLoggedIn,
  kWebsiteTranslationCreate,
  kWebsiteTranslationResize,
  kWebsiteTranslationReload,
  kWebsiteTranslationDestroy,
  kWebsiteTranslationTranslate,
  kErrorOpen,
  kGnbAccountOpen,
  kWebsiteTranslationLanguageOpen,
  kWebsiteTranslationLanguageSelect,
  kCapture,
  kTerminate,
  kBackground,
  kInfoClose,
  kBrowserOpen,
  kSendLogClick,
  kGetAppI18nCode,
  kUpdateHistoryOpen,
  kListenUpdateEvent,
  kSaveFile,
  kWindowOpen,
  kLicenseOpen,
  kMiniModeOff,
  kTextTranslationReady,
  kGetUpdateServer,
  kCheckValidInstalled,
  kSecurityAccessibilityOpen,
  kSecurityScreenRecordingOpen,
};

inline constexpr std::array<std::string_view, 33> kCommandNames = {
    "update_theme",
    "capture_close",
    "screen_capture",
    "show_main",
    "main_create",
    "is_logged_in",
    "website_translation_create",
    "website_translation_resize",
    "website_translation_reload",
    "website_translation_destroy",
    "website_translation_translate",
    "error_open",
    "gnb_account_open",
    "website_translation_language_open",
    "website_translation_language_select",
    "capture",
    "terminate",
    "background",
    "info_close",
    "browser_open",
    "send_log_click",
    "get_app_i18n_code",
    "update_history_open",
    "listen_update_event",
    "save_file",
    "window_open",
    "license_open",
    "mini_mode_off",
    "text_translation_ready",
    "get_update_server",
    "check_valid_installed",
    "security_accessibility_open",
    "security_screen_recording_open",
};

// The whole name, exactly, letter case included.
std::optional<Command> find_command(std::string_view name);
constexpr std::string_view command_name(Command command) {
  return kCommandNames[static_cast<std::size_t>(command)];
}

// The arguments of one call as the bridge hands them over.
class CallArgs {
 public:
  // Any JSON value; the commands read only an object.
  static CallArgs from_json(nlohmann::json value);
  // JSON text, read with the last of repeated keys winning. Text that does not read at all
  // gives no object, like raw bytes.
  static CallArgs from_json_text(std::string_view text);
  // A call that carried raw bytes instead of JSON.
  static CallArgs raw_bytes();

  // The member of the arguments object, or null when it is absent or there is no object.
  const nlohmann::json* find(std::string_view key) const;
  // Why `key` is missing: the call's form decides the wording.
  std::string missing_reason(std::string_view key) const;

 private:
  enum class Form : std::uint8_t { kJson, kRawBytes, kUnreadable };
  CallArgs(Form form, nlohmann::json value) : form_(form), value_(std::move(value)) {}

  Form form_;
  nlohmann::json value_;
};

// A refusal as it goes back to the page.
struct ArgError {
  std::string text;
};

// The decoded value, or the refusal.
template <class T>
class Decoded {
 public:
  Decoded(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Decoded(ArgError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, ArgError> state_;
};

// The records that some commands take.
struct Area {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

struct Pos {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

struct Languages {
  std::string source;
  std::string target;
  friend bool operator==(const Languages&, const Languages&) = default;
};

struct TooltipOptions {
  std::string template_text;  // JSON key "template"
  std::int32_t delay = 0;
  friend bool operator==(const TooltipOptions&, const TooltipOptions&) = default;
};

// The records read from the value of `key` in the call: an object by key, or an array by
// position. The refusal names the key and the command.
Decoded<Area> area_command_arg(std::string_view command, std::string_view key,
                               const CallArgs& call);
Decoded<Pos> pos_command_arg(std::string_view command, std::string_view key, const CallArgs& call);
Decoded<Languages> languages_command_arg(std::string_view command, std::string_view key,
                                         const CallArgs& call);
Decoded<TooltipOptions> tooltip_options_command_arg(std::string_view command, std::string_view key,
                                                    const CallArgs& call);

// The arguments of each command. Commands without arguments share NoArgs and never look at
// the call, so they run whatever it carries.
struct NoArgs {};

struct UpdateThemeArgs {
  std::string theme;
};

struct MainCreateArgs {
  std::string ua;
};

struct WebsiteTranslationCreateArgs {
  std::string url;
  bool is_original = false;  // "isOriginal"
  std::string script;
  Pos position;
};

struct WebsiteTranslationResizeArgs {
  bool is_original = false;  // "isOriginal"
  Pos position;
};

struct WebsiteTranslationReloadArgs {
  Languages languages;
};

struct WebsiteTranslationTranslateArgs {
  Languages languages;
  std::string api;
  TooltipOptions tooltip;
};

struct ErrorOpenArgs {
  std::string title;
  std::string body;
  std::string button_label;  // "buttonLabel"
};

struct GnbAccountOpenArgs {
  std::string name;
  std::string email;
  std::string theme;
  bool is_new = false;  // "isNew"
};

struct WebsiteTranslationLanguageOpenArgs {
  std::string items;
  std::string selected;
  std::string title;
};

struct WebsiteTranslationLanguageSelectArgs {
  std::string selected;
};

struct CaptureArgs {
  Area area;
  std::string monitor;
};

struct BrowserOpenArgs {
  std::string url;
};

struct SendLogClickArgs {
  std::string area;
};

struct SaveFileArgs {
  std::string filename;
  std::string data;
};

struct WindowOpenArgs {
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::string script;
};

struct LicenseOpenArgs {
  std::string os;
};

struct MiniModeOffArgs {
  std::string url;
  std::string text;
};

Decoded<UpdateThemeArgs> decode_update_theme(const CallArgs& call);
Decoded<MainCreateArgs> decode_main_create(const CallArgs& call);
Decoded<WebsiteTranslationCreateArgs> decode_website_translation_create(const CallArgs& call);
Decoded<WebsiteTranslationResizeArgs> decode_website_translation_resize(const CallArgs& call);
Decoded<WebsiteTranslationReloadArgs> decode_website_translation_reload(const CallArgs& call);
Decoded<WebsiteTranslationTranslateArgs> decode_website_translation_translate(const CallArgs& call);
Decoded<ErrorOpenArgs> decode_error_open(const CallArgs& call);
Decoded<GnbAccountOpenArgs> decode_gnb_account_open(const CallArgs& call);
Decoded<WebsiteTranslationLanguageOpenArgs> decode_website_translation_language_open(
    const CallArgs& call);
Decoded<WebsiteTranslationLanguageSelectArgs> decode_website_translation_language_select(
    const CallArgs& call);
Decoded<CaptureArgs> decode_capture(const CallArgs& call);
Decoded<BrowserOpenArgs> decode_browser_open(const CallArgs& call);
Decoded<SendLogClickArgs> decode_send_log_click(const CallArgs& call);
Decoded<SaveFileArgs> decode_save_file(const CallArgs& call);
Decoded<WindowOpenArgs> decode_window_open(const CallArgs& call);
Decoded<LicenseOpenArgs> decode_license_open(const CallArgs& call);
Decoded<MiniModeOffArgs> decode_mini_mode_off(const CallArgs& call);

using CommandArgs =
    std::variant<NoArgs, UpdateThemeArgs, MainCreateArgs, WebsiteTranslationCreateArgs,
                 WebsiteTranslationResizeArgs, WebsiteTranslationReloadArgs,
                 WebsiteTranslationTranslateArgs, ErrorOpenArgs, GnbAccountOpenArgs,
                 WebsiteTranslationLanguageOpenArgs, WebsiteTranslationLanguageSelectArgs,
                 CaptureArgs, BrowserOpenArgs, SendLogClickArgs, SaveFileArgs, WindowOpenArgs,
                 LicenseOpenArgs, MiniModeOffArgs>;

// Any command's arguments: the alternative is the command's own struct, NoArgs for those
// without arguments.
Decoded<CommandArgs> decode_args(Command command, const CallArgs& call);

}  // namespace tarova
