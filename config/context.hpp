#pragma once
// The application context: one constant record describing the program to the framework.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/embedded.hpp"

namespace config {

struct ConfiguredWindow {
  std::string label;
  std::string route;
  std::string title;
  double width;
  double height;
  bool center;
  bool visible;
  bool closable;
  bool always_on_top;
  bool skip_taskbar;
  bool transparent;
  std::optional<platform::Theme> theme;  // absent: follows the system
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
};

// The program's identifier: the name of its data folder and of its single-instance folder.
inline constexpr std::string_view kIdentifier = "com.tarova-didi";

// How the temporary file of a save, written beside its target, begins: hidden, and named for the
// program that left it should a crash leave it behind.
inline constexpr std::string_view kSaveNamePrefix = ".tarova-didi-save-";

// The URL schemes of the program's deep links: what the deep-link service is set up with, and
// what a launch's arguments are looked at for.
inline constexpr std::string_view kDeepLinkSchemes[] = {"tarova-didi"};

struct TraySettings {
  std::string id;
  std::string icon_path;
  bool menu_on_left_click;
};

struct AssetSet {
  const platform::EmbeddedFile* files;
  std::size_t count;
  std::vector<std::string> script_hashes;
};

struct ApplicationContext {
  Identity identity;
  std::vector<ConfiguredWindow> windows;
  TraySettings tray;
  std::string service_settings_json;  // "deep-link" and "updater"
  AssetSet assets;
};

// Built once per process, on the context thread.
ApplicationContext build_context();

// The ten configured windows, in table order.
std::vector<ConfiguredWindow> configured_windows();

// Whether Escape closes the configured window of this label, as its close button does.
bool closes_on_escape(std::string_view label);

// Turns a configured window into the framework's window options.
platform::WindowOptions window_options(const ConfiguredWindow& window);

}  // namespace config
