/*
 * Assembles the record that describes the program: its identity, window table, tray, service
 * settings and page assets. build_context gathers the parts, taking the service settings as JSON
 * text and the script hashes from the embedded pages. window_options turns one row of the window
 * table into framework options, adds the choices shared by every row, and asks closes_on_escape
 * about the label. No state is kept here, so each call builds its result anew.
 */
#include "context.hpp"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "platform/assets.hpp"
#include "window_labels.hpp"

namespace config {

// Rows are filled by position, and the six flags are all bool, so two swapped values still
// compile. The last {} leaves the theme absent. Only the welcome row starts visible.
std::vector<ConfiguredWindow> configured_windows() {
  // label, route, title, width, height, centre, visible, closable, on top, skip taskbar,
  // transparent
  return {
      {labels::kWelcome, "/welcome", "", 790, 407, true, true, true, false, true, false, {}},
      {labels::kInfo, "/info", "", 320, 400, false, false, true, false, true, false, {}},
      {labels::kSetting, "/setting", "", 600, 600, false, false, true, false, true, false, {}},
      {labels::kHistory,
       "/update-history",
       "",
       600,
       600,
       false,
       false,
       true,
       true,
       true,
       false,
       {}},
      {labels::kExit, "/exit", "", 380, 450, true, false, true, true, true, false, {}},
      {labels::kGlobalShortcutAuth,
       "/shortcut-auth",
       "",
       400,
       450,
       true,
       false,
       false,
       false,
       false,
       false,
       {}},
      {labels::kAccount, "/account", "", 280, 345, false, false, true, true, true, false, {}},
      {labels::kWebsiteLanguage,
       "/website-language",
       "",
       240,
       316,
       false,
       false,
       true,
       false,
       true,
       false,
       {}},
      {labels::kError, "/error", "", 600, 207, false, false, true, true, true, false, {}},
      {labels::kScreenCaptureAuth,
       "/capture-auth",
       "",
       600,
       510,
       true,
       false,
       false,
       false,
       false,
       true,
       {}},
  };
}

// The dialogs that Escape closes as their close button does. The guides have no close, closing
// the welcome window ends the program, and the account menu goes as a menu does.
bool closes_on_escape(std::string_view label) {
  constexpr std::string_view kClosedByEscape[] = {
      labels::kInfo, labels::kSetting,         labels::kHistory,
      labels::kExit, labels::kWebsiteLanguage, labels::kError};
  return std::find(std::begin(kClosedByEscape), std::end(kClosedByEscape), label) !=
         std::end(kClosedByEscape);
}

platform::WindowOptions window_options(const ConfiguredWindow& window) {
  platform::WindowOptions o;
  o.label = window.label;
  o.url = window.route;
  o.title = window.title;
  o.width = window.width;
  o.height = window.height;
  o.center = window.center;
  o.visible = window.visible;
  o.resizable = false;
  o.maximizable = false;
  o.minimizable = false;
  o.closable = window.closable;
  o.decorations = true;
  o.transparent = window.transparent;
  o.always_on_top = window.always_on_top;
  o.skip_taskbar = window.skip_taskbar;
  o.focus = true;
  // Derived from the label, not from a column of the table: the exit and account rows are both
  // closable, yet the first gives true here and the second false. A new dialog needs its label in
  // that list too.
  o.close_on_escape = closes_on_escape(window.label);
  o.theme = window.theme;
  return o;
}

namespace {

std::string service_settings() {
  nlohmann::ordered_json settings;
  auto schemes = nlohmann::ordered_json::array();
  for (std::string_view scheme : kDeepLinkSchemes) schemes.push_back(scheme);
  settings["deep-link"] = {{"desktop", {{"schemes", std::move(schemes)}}},
                           {"mobile", nlohmann::ordered_json::array()}};
  // The inner braces make "endpoints" an array of one string. The {{...}} parts stay in the text
  // as they are; nothing here fills them in.
  settings["updater"] = {
      {"active", true},
      {"endpoints",
       {std::string(build_settings::kUpdateHost) +
        "/update/{{target}}/{{arch}}/{{current_version}}"}},
      {"pubkey", build_settings::kUpdaterPubkey},
      {"windows", {{"installMode", "quiet"}}},
  };
  return settings.dump();
}

}  // namespace

ApplicationContext build_context() {
  ApplicationContext context;
  context.identity = {
      "Tarova Didi", build_settings::kVersion, std::string(kIdentifier), "tarova-didi", "tarova",
      "Tarova Didi"};
  context.windows = configured_windows();
  context.tray = {"tray", "icons/icon.png", true};
  context.service_settings_json = service_settings();
  platform::AssetTable assets = platform::page_assets();
  // The file list is passed on as a pointer and a count, so the record does not own the files,
  // while the hashes are strings of its own.
  context.assets = {assets.files, assets.count, platform::script_hashes(assets)};
  return context;
}

}  // namespace config
