#pragma once
// The labels of the program's windows: the names that commands, events and the permission tables
// use for them. The window table, the menus and the commands all take them from here.
#include <string_view>

namespace labels {

// The service's web application and its small always-on-top companion.
inline constexpr std::string_view kMain = "main";
inline constexpr std::string_view kMini = "mini";
// The short-lived licence window, or a page of the service's that is shown the same way.
inline constexpr std::string_view kPopup = "popup";
// Website translation beside the main window: the site as it is, and translated.
inline constexpr std::string_view kOriginal = "original";
inline constexpr std::string_view kTranslate = "translate";

// The local windows of the window table.
inline constexpr std::string_view kWelcome = "welcome";
inline constexpr std::string_view kInfo = "info";
inline constexpr std::string_view kSetting = "setting";
inline constexpr std::string_view kHistory = "history";
inline constexpr std::string_view kExit = "exit";
inline constexpr std::string_view kGlobalShortcutAuth = "global-shortcut-auth";
inline constexpr std::string_view kAccount = "account";
inline constexpr std::string_view kWebsiteLanguage = "website-language";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kScreenCaptureAuth = "screen-capture-auth";

// The capture overlays, one a monitor: the prefix and then the monitor's index ("capture-0").
inline constexpr std::string_view kCapturePrefix = "capture-";

}  // namespace labels
