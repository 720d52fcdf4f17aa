/*
 * Ties each command's enum value to its name by position alone: both lists hold 33 entries in the
 * same order, and the value is cast to an index or back. command_name goes from value to text,
 * find_command from text to value. The dispatcher's function table is sized by this array and
 * indexed the same way, so a command is added, moved or removed in all three places together.
 */
#pragma once
// The names of the program's commands as pages call them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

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

// One name too many fails to compile, but a missing one only leaves an empty name at the end.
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
// The index is not checked, so the value must be one of the enumerators; kSaveFile, at 24, gives
// "save_file".
constexpr std::string_view command_name(Command command) {
  return kCommandNames[static_cast<std::size_t>(command)];
}

}  // namespace app
