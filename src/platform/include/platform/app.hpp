#pragma once
// The program's view of our web-view application framework: windows by label, the event bus, the
// command bridge, services, the tray and the main loop. Only src/platform knows GTK and WebKit; the
// program talks to this interface, and unit tests may implement it in memory.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu.hpp"
#include "platform/pending_text.hpp"

namespace platform {

class ScreenGrab;
class ScreenPicture;

enum class Theme { Light, Dark };

struct Position {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Monitor {
  std::string name;
  int x = 0;  // physical pixels
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

// What a window shows in place of its page after a main-frame load failed (the address cannot
// be reached): native widgets over the web view, so no document loads and no page script runs.
// Its button loads the failed address again; the next document to commit takes it away.
// A main-frame load that has not committed within `commit_within` (a server that takes the
// connection and never answers) is stopped and shown the same way; zero sets no bound.
struct LoadFailureNotice {
  std::string title;
  std::string message;
  std::string retry;
  std::chrono::milliseconds commit_within{0};
};

// What a window is built from. `url` is either a route of the local application ("/welcome") or an
// absolute address.
struct WindowOptions {
  std::string label;
  std::string url;
  std::string title;
  // The inner size in logical pixels: the page's area, without a menu bar.
  double width = 800;
  double height = 600;
  // The smallest inner size the user may resize to; none: no limit beyond the toolkit's.
  std::optional<Size> min_size;
  // The largest inner size the user may resize to; none: no limit. The window opens at `width` x
  // `height` brought within the two bounds.
  std::optional<Size> max_size;
  std::optional<double> x;
  std::optional<double> y;
  // Centred on the primary monitor when the window is built (before it is first shown).
  bool center = false;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
  // Escape in the window asks it to close, as the close of its title bar does (the window-event
  // handler decides what that close does).
  bool close_on_escape = false;
  // The label of the window that owns this one; empty: none. An owned window stays above its
  // owner, is hidden while the owner is minimised and shown again when it comes back, and is
  // destroyed with it. An owner that does not exist when the window is built owns nothing.
  std::string owner;
  std::optional<Theme> theme;
  // Sent as the User-Agent header of every request of the window's pages and seen as
  // navigator.userAgent; any text (commas and a leading space are kept). Empty keeps the engine's
  // own. Control characters are the caller's to remove.
  std::string user_agent;
  // Document-start scripts injected after the page API, in the top-level document.
  std::vector<std::string> init_scripts;
  // Gives the pages `window.navigation` (the Navigation API), which the engine leaves off.
  bool enable_navigation_api = false;
  // Keeps the window on the origin of its first page (`url`): a main-frame document of another
  // origin is not shown there, a web address among them opens in the user's browser instead, and
  // the window stays on the page it had.
  bool stay_on_origin = false;
  // A local window built and ended again and again: its pages run in a web process of their own
  // (shared only with the other such windows alive at the time), which ends with the last of them.
  // The local pages' shared process runs for the whole run and never gives back all of what a
  // closed page held.
  bool own_process = false;
  // The window's own menu bar, above the page; none: no menu bar.
  std::optional<Menu> menu;
  // None: a failed load shows the engine's own error page.
  std::optional<LoadFailureNotice> load_failure;
};

// A window looked up by label. Valid for the call it was looked up in; never keep it.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  // The startup-notification id of the launch that asked for this window, so the window manager
  // lets the focus move to it.
  virtual void set_startup_id(const std::string&) {}
  virtual void unminimize() = 0;
  // Into the taskbar, where the user can bring it back; the window stays on the window list.
  virtual void minimize() = 0;
  // Asks the window to close: the window-event handler may hold it back.
  virtual void close() = 0;
  virtual void destroy() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual void set_always_on_top(bool on) = 0;
  // Kept on top from now until it is next hidden, whatever its own setting: a window shown while
  // another is kept on top comes above that one too. Hidden, its own setting holds again.
  virtual void keep_above_until_hidden() { set_always_on_top(true); }
  virtual void set_skip_taskbar(bool skip) = 0;
  virtual Position outer_position() const = 0;  // physical pixels
  virtual Size outer_size() const = 0;          // physical pixels
  virtual double scale_factor() const = 0;
  virtual void set_position(Position logical) = 0;
  virtual void set_size(Size logical) = 0;
  virtual void center() = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::string url() const = 0;
  virtual void navigate(const std::string& url) = 0;
  virtual void set_dark_title_bar(bool dark) = 0;
  virtual void focus_page() = 0;
  virtual void redraw() = 0;
  // Runs one of the web view's editing commands ("Cut", "Copy", "Paste", "SelectAll").
  virtual void editing_command(std::string_view command) = 0;
  // Runs an embedded script in the page's main frame with `arguments_json` (a JSON object) bound
  // to the name `args`; values never become script text. A script that fails is told to the
  // setup's on_script_failure.
  virtual void run_script(std::string_view script, const std::string& arguments_json) = 0;
  virtual bool can_go_back() const = 0;
  virtual bool can_go_forward() const = 0;
  virtual void go_back() = 0;
  virtual void go_forward() = 0;

  // The window's own menu bar. set_menu replaces the one shown before (if any). The defaults
  // here and below suit an in-memory implementation that has no menus.
  virtual void set_menu(const Menu&) {}
  // The menu the window holds, with the enabled states it shows now; none without a menu.
  virtual std::optional<Menu> menu() const { return std::nullopt; }
  // Sets the enabled state of the first top-level entry whose id is `id`; entries inside submenus
  // are not searched. False when there is no menu or no such entry.
  virtual bool set_menu_item_enabled(std::string_view, bool) { return false; }
  // Hides the menu bar (it stays the window's menu); no effect without one.
  virtual void hide_menu() {}

  // Hides the window and returns once it is off the screen: the display has unmapped it and a
  // window manager, if one runs, has let go of it (waiting a quarter of a second at most), so a
  // screen grab that follows cannot see it.
  virtual void hide_and_wait() { hide(); }
  // Full screen on the monitor with this index in App::monitors(), from the next showing on (or
  // at once when the window is shown).
  virtual void set_fullscreen_on_monitor(std::size_t /*index*/) {}
  // Paints `picture` (a screen as the screen-capture facility took it) as the window's
  // background, its pixels one to one with the display's from the window's top-left corner; the
  // page's transparent parts show it. Null: none. The window holds the picture until the next.
  virtual void set_backdrop(std::shared_ptr<const ScreenPicture> /*picture*/) {}
  // Activates the window as a user's action would (with the display's present time) and keeps
  // the keyboard on it from the moment it is on the screen until it is hidden, so keys reach its
  // page whether or not a window manager hands it the focus.
  virtual void take_keyboard() { set_focus(); }
};

// One command call from a page. The reply may come later, from the main thread.
struct Caller {
  std::string label;
  std::string origin;  // the calling frame's origin as the engine stated it
  // Which main-frame document of the window called, counted from 1 (0: not known). Answers that
  // come later, over a channel, go only to that same document.
  std::uint64_t document = 0;
  // The calling page's own random token, made when the page API was injected into its frame. It
  // travels back with every delivery, and the page drops what does not carry its own: a delivery
  // that was under way when the document changed never reaches the next one.
  std::string token;
  // The origin of the window's top-level document that the call was sent from. A frame is granted
  // at most what that document is granted; "" (not known) grants nothing.
  std::string top_origin;
};

class Invocation {
 public:
  virtual ~Invocation() = default;
  virtual const std::string& command() const = 0;
  virtual const std::string& args_json() const = 0;
  // The arguments as the transport parsed them, where it kept them: a reader of these writes no
  // large body out and reads none again. Null where the call has its text only.
  virtual const nlohmann::json* parsed_args() const { return nullptr; }
  // A text argument that follows the call in parts (not in the arguments): it arrives later, or
  // fails. Null for a key that came inside the call or not at all.
  virtual PendingTextPtr pending_text(std::string_view /*key*/) const { return nullptr; }
  virtual const Caller& caller() const = 0;
  virtual void resolve(const std::string& json) = 0;
  virtual void reject(const std::string& json) = 0;
};
using InvocationPtr = std::shared_ptr<Invocation>;

using ListenerId = std::uint64_t;
using EventHandler = std::function<void(const std::string& payload_json)>;

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Focused,
  Blurred,
  ThemeChanged,
  Moved,
  Resized
};

struct WindowEvent {
  WindowEventKind kind;
  bool dark = false;  // ThemeChanged
  // CloseRequested: set to hold the close back.
  bool* prevent_close = nullptr;
};

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
  // ExitRequested: set to hold the exit back. Null for a request that cannot be held back (the
  // session ending the program); the handler only gets to tidy up.
  bool* prevent_exit = nullptr;
};

enum class PageLoadEvent { Started, Finished };

// What became of an event sent on the bus.
enum class EmitResult { Sent, TooLarge };

// A save dialog that the program itself opens: owned by no window, no title, no filters, the
// system's own starting folder, only the proposed file name.
struct SaveDialogRequest {
  std::string file_name;
};

// What the user answered. No path and no problem: the dialog was cancelled or closed.
struct SaveDialogAnswer {
  std::optional<std::string> path;
  // Set when the user chose something that is not a file-system path.
  std::string not_a_path;
};
using SaveDialogHandler = std::function<void(SaveDialogAnswer)>;

class App;
using CommandHandler = std::function<bool(App&, const InvocationPtr&)>;
using ServiceHandler = std::function<void(App&, const InvocationPtr&)>;
// A click on a plain menu item of any menu, with the item's id. Main thread.
using MenuHandler = std::function<void(App&, const std::string& id)>;
// The tray icon was activated: a double click on it in an XEmbed tray, or the desktop's Activate
// of the item where a StatusNotifier host shows it (that host's primary click). Main thread.
using TrayHandler = std::function<void(App&)>;

class App {
 public:
  virtual ~App() = default;

  // Windows by label.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Fails (returns false) when the label exists already. Main thread.
  virtual bool create_window(const WindowOptions& options) = 0;
  // Page-load callback of one window, installed after creation.
  virtual void on_page_load(std::string_view label,
                            std::function<void(PageLoadEvent, const std::string& url)> handler) = 0;
  // Main-frame navigation starts of one window (not hash changes, not iframes).
  virtual void on_navigation(std::string_view label,
                             std::function<void(const std::string& url)> handler) = 0;

  // Event bus. Native listeners run on the main thread before emit returns. A payload over the
  // bus's bound reaches no one: the send answers TooLarge (and the setup's on_event_refused is
  // told); every other send answers Sent, whether or not anyone listens.
  virtual EmitResult emit(std::string_view event, const std::string& payload_json) = 0;
  virtual EmitResult emit_to(std::string_view label, std::string_view event,
                             const std::string& payload_json) = 0;
  virtual ListenerId listen(std::string_view event, EventHandler handler) = 0;
  virtual void unlisten(ListenerId id) = 0;
  // Sends like emit_to, then runs `then` on the main thread once a page of that window has run
  // its listeners for this payload: at once when one listens, or when a page starts listening
  // and is handed the kept payload (a kept event, see AppSetup). A page that has not taken it
  // within `within` (a page that failed to load) does not hold `then` back any longer. A window
  // still hidden when its page has taken the payload shows, from its first frame on the screen
  // after it is next shown, the page as it was then, until its page has drawn there itself. Any
  // thread.
  virtual void emit_to_then(std::string_view label, std::string_view event,
                            const std::string& payload_json, std::chrono::milliseconds /*within*/,
                            std::function<void()> then) {
    emit_to(label, event, payload_json);
    then();
  }

  // Services answer "plugin:<name>|..." commands; registration order is kept.
  virtual void register_service(std::string_view name, ServiceHandler handler) = 0;
  virtual std::vector<std::string> service_names() const = 0;

  // Tray icon "tray".
  virtual void set_tray_visible(bool visible) = 0;
  virtual bool tray_visible() const = 0;
  // Whether the desktop has a place that shows the tray icon: a StatusNotifier host, or an XEmbed
  // tray on the display. Asked afresh each time: a tray may come or go while the program runs.
  virtual bool tray_can_show() const { return true; }
  // Whether a window manager runs that minimises windows; without one, Window::minimize does
  // nothing.
  virtual bool windows_can_minimize() const { return true; }
  // The tray's menu, replacing the one it had; clicks on its plain items reach the menu handler.
  virtual void set_tray_menu(const Menu&) {}
  // The one handler of the tray's activation; replaces the previous one.
  virtual void set_tray_handler(TrayHandler) {}

  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The screen-capture facility; none where the display offers none. Main thread.
  virtual ScreenGrab* screen_grab() { return nullptr; }
  // The desktop's colour preference, if it states one.
  virtual std::optional<Theme> system_theme() const = 0;

  // The one handler of clicks on the plain items of every menu; replaces the previous one.
  virtual void set_menu_handler(MenuHandler) {}

  // Hands `payload_json` to the channel `channel_id` that the calling page passed in a call's
  // arguments ({"__channel": id}). Safe from any thread: the message is queued on the main loop.
  // A window that is gone, or that shows another document than the caller's, drops it: a page
  // that replaced the caller may have made a channel of the same id.
  virtual void send_channel(const Caller& /*page*/, std::uint64_t /*channel_id*/,
                            const std::string& /*payload_json*/) {}

  // Opens the system's save dialog. The main loop goes on while it is open; `answer` runs once, on
  // the main thread, when the user has answered. Main thread. The default has no dialog and
  // answers as if the user had cancelled.
  virtual void show_save_dialog(const SaveDialogRequest&, SaveDialogHandler answer) {
    answer(SaveDialogAnswer{});
  }

  // Everything above, and every Window call, belongs to the main thread; these three do not.
  // The defaults suit an in-memory implementation with one thread.
  virtual bool is_main_thread() const { return true; }
  // Queues work on the main loop, to run after the current handler returns, also when called
  // on the main thread; safe from any thread.
  virtual void run_on_main(std::function<void()> work) = 0;
  // Runs work on the main thread and waits for it: inline on the main thread, else queued. False
  // when the loop has ended and the work will never run.
  virtual bool run_on_main_sync(std::function<void()> work) {
    work();
    return true;
  }
  // Asks the loop to end with `code`; the run-event handler may hold it back.
  virtual void request_exit(int code) = 0;
  // Ends the loop without asking.
  virtual void exit_now(int code) = 0;
};

}  // namespace platform
