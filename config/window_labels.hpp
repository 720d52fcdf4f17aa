#pragma once
// The labels of the program's windows: the names that commands, events and the permission tables
// use for them. The window table, the menus and the commands all take them from here. Plain
// character arrays, so that a label becomes a std::string or a std::string_view where one is
// wanted.
namespace labels {

// The service's web application and its small always-on-top companion.
inline constexpr char kMain[] = "main";
inline constexpr char kMini[] = "mini";
// The short-lived licence window, or a page of the service's that is shown the same way.
inline constexpr char kPopup[] = "popup";
// Website translation beside the main window: the site as it is, and translated.
inline constexpr char kOriginal[] = "original";
inline constexpr char kTranslate[] = "translate";

// The local windows of the window table.
inline constexpr char kWelcome[] = "welcome";
inline constexpr char kInfo[] = "info";
inline constexpr char kSetting[] = "setting";
inline constexpr char kHistory[] = "history";
inline constexpr char kExit[] = "exit";
inline constexpr char kGlobalShortcutAuth[] = "global-shortcut-auth";
inline constexpr char kAccount[] = "account";
inline constexpr char kWebsiteLanguage[] = "website-language";
inline constexpr char kError[] = "error";
inline constexpr char kScreenCaptureAuth[] = "screen-capture-auth";

// The capture overlays, one a monitor: the prefix and then the monitor's index ("capture-0").
inline constexpr char kCapturePrefix[] = "capture-";

}  // namespace labels
