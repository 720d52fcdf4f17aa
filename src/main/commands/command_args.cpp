/*
 * Picks the decoder for a command and brings its result to the common type CommandArgs. Each
 * decoder returns a Decoded of its own record, which widen converts, so a caller handles one type
 * whatever the command, and a refusal passes through with its text unchanged.
 */
#include "main/commands/command_args.hpp"

#include <utility>

namespace app {
namespace {

// Taking `decoded` by value lets the record be moved out: std::move selects the rvalue overload of
// value(). The refusal has to be tested first, since value() throws std::bad_variant_access when
// the Decoded holds an ArgError.
template <class T>
Decoded<CommandArgs> widen(Decoded<T> decoded) {
  if (!decoded) return ArgError{decoded.error()};
  return CommandArgs{std::move(decoded).value()};
}

}  // namespace

Decoded<CommandArgs> decode_args(Command command, const CallArgs& call) {
  switch (command) {
    case Command::kUpdateTheme:
      return widen(decode_update_theme(call));
    case Command::kMainCreate:
      return widen(decode_main_create(call));
    case Command::kWebsiteTranslationCreate:
      return widen(decode_website_translation_create(call));
    case Command::kWebsiteTranslationResize:
      return widen(decode_website_translation_resize(call));
    case Command::kWebsiteTranslationReload:
      return widen(decode_website_translation_reload(call));
    case Command::kWebsiteTranslationTranslate:
      return widen(decode_website_translation_translate(call));
    case Command::kErrorOpen:
      return widen(decode_error_open(call));
    case Command::kGnbAccountOpen:
      return widen(decode_gnb_account_open(call));
    case Command::kWebsiteTranslationLanguageOpen:
      return widen(decode_website_translation_language_open(call));
    case Command::kWebsiteTranslationLanguageSelect:
      return widen(decode_website_translation_language_select(call));
    case Command::kCapture:
      return widen(decode_capture(call));
    case Command::kBrowserOpen:
      return widen(decode_browser_open(call));
    case Command::kSendLogClick:
      return widen(decode_send_log_click(call));
    case Command::kSaveFile:
      return widen(decode_save_file(call));
    case Command::kWindowOpen:
      return widen(decode_window_open(call));
    case Command::kLicenseOpen:
      return widen(decode_license_open(call));
    case Command::kMiniModeOff:
      return widen(decode_mini_mode_off(call));
    // For these commands the call is not looked at, so whatever it carries is ignored and decoding
    // cannot end in a refusal. Listing them instead of using a default lets the compiler's switch
    // warnings point out a new Command that has no case.
    case Command::kCaptureClose:
    case Command::kScreenCapture:
    case Command::kShowMain:
    case Command::kIsLoggedIn:
    case Command::kWebsiteTranslationDestroy:
    case Command::kTerminate:
    case Command::kBackground:
    case Command::kInfoClose:
    case Command::kGetAppI18nCode:
    case Command::kUpdateHistoryOpen:
    case Command::kListenUpdateEvent:
    case Command::kTextTranslationReady:
    case Command::kGetUpdateServer:
    case Command::kCheckValidInstalled:
    case Command::kSecurityAccessibilityOpen:
    case Command::kSecurityScreenRecordingOpen:
      break;
  }
  return CommandArgs{NoArgs{}};
}

}  // namespace app
