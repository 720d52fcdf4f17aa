#pragma once
// Builds and runs the GTK/WebKit application. The only entry into the GTK backend.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.hpp"
#include "platform/assets.hpp"
#include "platform/bridge.hpp"
#include "platform/permissions.hpp"

namespace platform {

using WindowEventHandler = std::function<void(App&, const std::string& label, const WindowEvent&)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;

// How the tray presents itself to the desktop.
struct TraySetup {
  // Its name for the desktop, the same in every session; also the name of the installed theme
  // icon (the desktop entry's Icon=).
  std::string name;
  // What the desktop calls it (no text is shown beside the icon).
  std::string title;
  // Whether a left click opens its menu. Only an icon in an XEmbed tray honours it: a
  // StatusNotifier host's primary click activates the item.
  bool menu_on_left_click = true;
  // The window whose menu events the tray's menu items raise (its label).
  std::string window;
};

// An event whose last payload sent to the window `label` each later listener of that window's
// pages gets at once (the data a dialog's page shows, sent just before the window is shown).
struct KeptEvent {
  std::string label;
  std::string event;
};

struct AppSetup {
  // Who may call what; the program's constant table. Without one, every page call is refused.
  Permissions permissions;
  // Copies every page's console messages to standard output (test builds).
  bool page_console_to_stdout = false;
  // Built in this order when the loop reports ready; only visible ones are shown. The visible
  // ones come first and alone; the hidden ones follow once a page has called the native side
  // (or a few seconds have passed), or at once when anything asks for one of them.
  std::vector<WindowOptions> windows;
  AssetTable assets;
  // Handed to every page as `__DIDI_INTERNAL__.config` (JSON object text); "label" is added per
  // page.
  std::string page_config_json = "{}";
  // PNG bytes of the window and tray icons.
  std::string window_icon_png;
  std::string tray_icon_png;
  TraySetup tray;
  // The start of the name of the temporary file that a save writes beside its target before it
  // takes the target's name (a hidden name, so that a folder listing does not show it).
  std::string save_name_prefix = ".save-";
  // Embedded service scripts injected after the page API, in order.
  std::vector<std::string> service_scripts;
  CommandHandler invoke_handler;
  // The commands' text arguments that a page may send after the call, in parts (also handed to
  // every page as `followingTexts` in its config).
  FollowingTexts following_texts;
  // Every other event reaches only the listeners there are when it is sent.
  std::vector<KeptEvent> kept_events;
  // The largest payload one event may carry; a test build may lower it to see a refusal.
  std::size_t max_event_payload = kMaxEventPayload;
  // Told of every send that the bus refused for its size, with the event's name and the payload's
  // size in bytes, on the sending thread before the send answers.
  std::function<void(std::string_view event, std::size_t size)> on_event_refused;
  std::function<void(App&)> setup;
  WindowEventHandler on_window_event;
  std::vector<std::pair<std::string, ServiceHandler>> services;
  // Sees every call that reaches the transport, admitted or not (diagnostics and tests).
  std::function<void(const Caller&, const std::string& command, bool admitted)> on_call;
  // Told, on the main thread, of a script that Window::run_script ran and that did not parse or
  // threw, with the window's label and the engine's message.
  std::function<void(const std::string& label, const std::string& error)> on_script_failure;
  // Sees every call of a native listener, by event name, before it runs (diagnostics and tests).
  std::function<void(std::string_view event)> on_native_event;
  // Told, on the main thread, of a download that ended without its file after the user had chosen
  // where to save it (`label`: the window that started it, which may be gone).
  std::function<void(App&, const std::string& label)> on_download_not_saved;
  // Told why the run cannot start (no display, a configured window that cannot be built), after
  // the reason is printed; the process then ends with exit code 1.
  std::function<void(std::string_view why)> on_start_failure;
  // Sees every window whose menu bar a page's menu took over or gave back (diagnostics and tests).
  std::function<void(App&, const std::string& label)> on_page_menu;
  // Sees every failed-load view shown or taken away, with the failed address or "" (diagnostics
  // and tests).
  std::function<void(const std::string& label, const std::string& failed_url)> on_load_failure;
  // Sees each step of a window's start: "create" and "created" around the window and its view,
  // then its page's load "started", "committed" and "finished" (diagnostics and the start-up
  // benchmark).
  std::function<void(const std::string& label, std::string_view step)> on_window_step;
};

// Runs the event loop; returns the exit code once the loop ends. `argc/argv` go to GTK.
int run_application(AppSetup setup, RunEventHandler on_run_event, int* argc, char*** argv);

}  // namespace platform
