#pragma once
// What the files of the GTK backend share: the record of one window and its web view, and the
// application object that holds them by label with the event bus, the schemes and the page
// services. Only the backend includes this.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gtk/core_resources.hpp"
#include "gtk/glib_handles.hpp"
#include "gtk/menu_widgets.hpp"
#include "gtk/save_dialog.hpp"
#include "gtk/tray.hpp"
#include "platform/app.hpp"
#include "platform/bridge.hpp"
#include "platform/core/admission.hpp"
#include "platform/core/call_budget.hpp"
#include "platform/core/call_message.hpp"
#include "platform/core/event_bus.hpp"
#include "platform/core/resources.hpp"
#include "platform/core/worker_pool.hpp"
#include "platform/runtime.hpp"
#include "x11/screen_grab.hpp"
#include "x11/x11_window.hpp"

namespace platform::gtk {

using json = nlohmann::json;
inline constexpr const char* kLocalScheme = "app";
inline constexpr const char* kLocalOrigin = "app://localhost";
inline constexpr const char* kIpcScheme = "ipc";
// The message that tells the web extension which user agent a page sends; the same name is in
// webext/user_agent_extension.cpp.
inline constexpr const char* kUserAgentMessage = "tarova.user-agent";

// Start-up cannot go on: prints why, tells the program, and ends the process with exit code 1.
[[noreturn]] void end_start(const AppSetup& setup, std::string_view why);

struct WindowRec {
  std::string label;
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  // The accelerators of the menu bar's items; replaced with the menu bar.
  Owned<GtkAccelGroup> accelerators;
  // The program's menu for this window, and the one a page set, which is shown while it is set.
  std::optional<Menu> menu;
  std::optional<Menu> page_menu;
  // The top-level plain items of the program's menu bar, by id, for enabling them in place.
  std::vector<std::pair<std::string, GtkWidget*>> top_items;
  bool local = false;
  // Its pages run apart from the local pages' shared process (WindowOptions::own_process).
  bool own_process = false;
  bool closable = true;
  // The window's own always-on-top setting, and whether it is kept on top anyway until it is
  // next hidden (Window::keep_above_until_hidden).
  bool keep_above = false;
  bool above_until_hidden = false;
  bool maximizable = true;
  bool minimizable = true;
  // Hidden while minimised: shown again minimised, as the desktop would keep it.
  bool hidden_iconified = false;
  // The window that owns this one (empty: none), and whether this one is hidden only because its
  // owner is minimised.
  std::string owner;
  bool hidden_with_owner = false;
  // Where it was when its owner was minimised (logical pixels), to be put back there.
  GdkRectangle place_with_owner{};
  std::optional<bool> dark;
  std::uint64_t document = 0;    // main-frame documents committed so far
  std::string committed_origin;  // of the committed main-frame document, never a provisional one
  // The only origin whose documents the window shows; empty: any.
  std::string confined_origin;
  // Holds the web view, and the failed-load view over it while one is shown.
  GtkWidget* overlay = nullptr;
  std::optional<LoadFailureNotice> load_failure;
  GtkWidget* failure_view = nullptr;
  std::string failed_url;  // the address that failed, while its view is shown
  // The timeout source of the bound on a load that has not committed yet; 0: none running.
  guint commit_timer = 0;
  // A local view is drawn once its first page has loaded (see hold_draw_until_loaded).
  bool first_load_finished = false;
  std::function<void(PageLoadEvent, const std::string&)> page_load;
  std::function<void(const std::string&)> navigation;
};

class GtkApp;

// How the pages' resources reach the windows, the picture decoder and the trays.
class ResourceHost final : public resources::Host {
 public:
  explicit ResourceHost(GtkApp& app) : app_(app) {}
  bool has_window(const std::string& label) const override;
  void show_page_menu(const std::string& label, const std::optional<Menu>& menu) override;
  std::variant<Image, std::string> decode_image(const std::string& bytes) override {
    return gtk::decode_image(bytes);
  }
  bool popup_menu(const std::string& label, const Menu& menu, std::optional<Position> at) override;
  std::unique_ptr<resources::TrayView> create_tray(resources::Rid rid,
                                                   const std::string& label) override;
  void send_channel(const resources::Owner& owner, std::uint64_t channel,
                    const std::string& payload_json) override;

 private:
  GtkApp& app_;
};

class GtkApp final : public App {
 public:
  explicit GtkApp(AppSetup setup, RunEventHandler on_run_event)
      : setup_(std::move(setup)), on_run_event_(std::move(on_run_event)) {}

  // --- App ---
  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    const_cast<GtkApp*>(this)->run_on_main_sync([&] {
      for (const auto& [label, rec] : windows_) labels.push_back(label);
    });
    return labels;
  }
  bool create_window(const WindowOptions& options) override;
  void on_page_load(std::string_view label,
                    std::function<void(PageLoadEvent, const std::string&)> handler) override {
    if (WindowRec* rec = find(label)) rec->page_load = std::move(handler);
  }
  void on_navigation(std::string_view label,
                     std::function<void(const std::string&)> handler) override {
    if (WindowRec* rec = find(label)) rec->navigation = std::move(handler);
  }
  EmitResult emit(std::string_view event, const std::string& payload_json) override {
    return send(std::nullopt, event, payload_json);
  }
  EmitResult emit_to(std::string_view label, std::string_view event,
                     const std::string& payload_json) override {
    return send(std::string(label), event, payload_json);
  }
  void emit_to_then(std::string_view label, std::string_view event, const std::string& payload_json,
                    std::chrono::milliseconds within, std::function<void()> then) override;
  ListenerId listen(std::string_view event, EventHandler handler) override {
    return bus_.listen_native(event, std::move(handler));
  }
  void unlisten(ListenerId id) override { bus_.unlisten_native(id); }
  void register_service(std::string_view name, ServiceHandler handler) override {
    service_order_.emplace_back(name);
    services_[std::string(name)] = std::move(handler);
  }
  std::vector<std::string> service_names() const override { return service_order_; }
  void set_tray_visible(bool visible) override {
    tray_visible_ = visible;
    if (tray_) tray_->set_visible(visible);
  }
  bool tray_visible() const override { return tray_visible_; }
  bool tray_can_show() const override { return tray_ && tray_->can_show(); }
  bool windows_can_minimize() const override { return x11::window_manager_minimizes(); }
  void set_tray_menu(const Menu& menu) override {
    tray_menu_ = menu;
    if (tray_) tray_->set_menu(menu);
  }
  void set_tray_handler(TrayHandler handler) override { tray_handler_ = std::move(handler); }
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  ScreenGrab* screen_grab() override { return screen_grab_.get(); }
  std::optional<Theme> system_theme() const override;
  void set_menu_handler(MenuHandler handler) override { menu_handler_ = std::move(handler); }
  void show_save_dialog(const SaveDialogRequest& request, SaveDialogHandler answer) override {
    gtk::show_save_dialog(request, std::move(answer));
  }
  void send_channel(const Caller& page, std::uint64_t channel_id,
                    const std::string& payload_json) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void run_on_main(std::function<void()> work) override {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  bool run_on_main_sync(std::function<void()> work) override;
  void request_exit(int code) override;
  void exit_now(int code) override;

  // --- backend ---
  int run();
  // A window whose page start-up still holds back loads it now, with the others that wait:
  // whoever asks for one of them finds its page on the way.
  WindowRec* find(std::string_view label) {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return nullptr;
    if (!deferred_loads_.empty() && is_deferred(it->second->view)) load_deferred();
    return it->second.get();
  }
  WindowRec* find_view(WebKitWebView* view) {
    for (auto& [label, rec] : windows_)
      if (rec->view == view) return rec.get();
    return nullptr;
  }
  void destroy_window(const std::string& label);
  // Owned windows: tied to their owner when built, and following its minimised state.
  void attach_to_owner(WindowRec* rec, const std::string& owner);
  // Raises the windows of `owner` that are on the screen over it.
  void raise_owned(const std::string& owner);
  void owner_state_changed(const std::string& owner, bool minimised);
  std::vector<std::string> owned_by(const std::string& owner) const;
  // Shows the window's menu bar: the page's menu while one is set, else the program's, else none.
  void show_menu_bar(WindowRec* rec);
  // Where the items of menus shown for window `label` act.
  std::shared_ptr<const gtk::MenuRoute> menu_route(const std::string& label,
                                                   GtkAccelGroup* accelerators = nullptr);
  resources::PageResources& page_resources() { return resources_; }
  void handle_ipc(WebKitURISchemeRequest* request);
  void handle_asset(WebKitURISchemeRequest* request);
  void dispatch(const InvocationPtr& invocation);
  // Sends from any thread: off the main thread the send is queued on the main loop, in order.
  EmitResult send(std::optional<std::string> target, std::string_view event,
                  const std::string& payload_json);
  void deliver(const std::optional<std::string>& target, std::string_view event,
               const std::string& payload_json);
  // Runs a delivery script in the page; counted until the page has run it, then `ran` (if any).
  void run_page_script(WebKitWebView* view, std::string_view script, std::string message,
                       std::function<void()> ran = {});
  EventBus::Committed committed_documents();
  // Hands a listener just added the kept payload of its window's event, if there is one.
  void replay_kept(const PageListener& listener);
  void admit_body(Caller caller, WebKitURISchemeRequest* request, std::string body,
                  CallBudget::Room room);
  // An admitted call: dispatched, with its following texts pending when it stated any.
  void run_admitted(WebKitURISchemeRequest* request, AdmittedCall call);
  // A part of a call's following texts (ipc_scheme.cpp).
  void read_part(WebKitURISchemeRequest* request, const Caller& caller, const std::string& id);
  // Main thread: the texts of that call that are still to come fail.
  void end_following(const std::string& id, const std::string& reason) {
    following_parts_.fail(id, reason);
  }
  // Answers a refused call: with its reason to the grant's pages, with a bare failure to others.
  void answer_refused(WebKitURISchemeRequest* request, const RefusedCall& refused);
  // A download that a web view started: kept where the user chooses for the grant's own
  // documents, cancelled for every other (downloads.cpp).
  void start_download(WebKitDownload* download);
  // A download the user chose a place for ended without its file.
  void download_not_saved(const std::string& label);
  void window_event(WindowRec* rec, const WindowEvent& event) {
    if (setup_.on_window_event) setup_.on_window_event(*this, rec->label, event);
  }
  const AppSetup& setup() const { return setup_; }
  void note_step(const std::string& label, std::string_view step) {
    if (setup_.on_window_step) setup_.on_window_step(label, step);
  }

 private:
  // The tray item with the set-up's name and icon; its menu acts as main's menus do.
  void make_tray();
  void finish_deliveries();
  void core_event(const InvocationPtr& invocation, std::string_view command);
  void core_window(const InvocationPtr& invocation, std::string_view command);
  // The answer of a window command that only reads; nothing for any other (or bad arguments).
  std::optional<json> window_query(WindowRec& rec, const Window& window, std::string_view command,
                                   const json& args);
  void core_app(const InvocationPtr& invocation, std::string_view command);
  Owned<WebKitUserContentManager> content_manager_for(const WindowOptions& options);
  GtkWidget* own_process_view(WebKitUserContentManager* ucm);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer);
  static gboolean hold_draw_until_loaded(GtkWidget* view, cairo_t*, gpointer);
  // The notice over `rec`'s page for `failed_url`, whose button loads that address again.
  void show_failed_load(WindowRec& rec, const std::string& failed_url);
  void arm_commit_bound(WindowRec& rec);
  void commit_overdue(const std::string& label);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer);
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer);
  static gboolean close_on_escape(GtkWidget* widget, GdkEventKey* key, gpointer);
  static void on_active_changed(GObject* window, GParamSpec*, gpointer);
  WindowRec* find_gtk(GtkWidget* window);
  static gboolean expire_idle_parts(gpointer);

  AppSetup setup_;
  Admission admission_{setup_.permissions};
  // The call bodies in flight, and the threads that parse the large ones (ended first, so no
  // parse outlives the room it holds).
  CallBudget call_budget_{{kMaxGrantBodiesInFlight, kMaxEventsOnlyBodiesInFlight}};
  WorkerPool call_parsers_{kCallParsers};
  // The calls whose texts are still coming, and the timer that ends those the page gave up on.
  FollowingParts following_parts_;
  SourceId following_idle_timer_;
  RunEventHandler on_run_event_;
  WebKitWebContext* context_ = nullptr;
  // Later local views are made related to it, so it holds a reference of its own that is kept
  // for the whole run: an owner here would give it back only in static destruction, after the
  // main loop and the engine are done.
  WebKitWebView* first_local_view_ = nullptr;
  std::map<std::string, std::unique_ptr<WindowRec>> windows_;
  EventBus bus_{[this](std::string_view label, std::string_view origin, std::string_view event) {
    return admit_delivery(admission_, label, origin, event);
  }};
  std::vector<std::string> service_order_;
  std::map<std::string, ServiceHandler> services_;
  // Start order (start_order.cpp). Every configured window is built at start, but only the
  // visible ones load their pages at once: the hidden pages wait, in table order, until a page's
  // first call (or a fallback timer, or someone asking for one of those windows), so that the
  // first page has the machine, the main loop and the shared web process to itself while it
  // starts.
  bool defer_hidden_loads_ = false;
  bool deferred_scheduled_ = false;
  bool deferred_fallback_armed_ = false;
  std::vector<std::pair<WebKitWebView*, std::string>> deferred_loads_;
  // The start itself goes in steps, one per turn of the main loop (the first window, each
  // further window, the tray and the theme watch, the ready event and the set-up), so that the
  // first page's messages are answered between them; whatever needs the start done (a page's
  // call, a close request) finishes it at once.
  std::size_t start_step_ = 0;
  bool start_done_ = false;
  void begin_start();
  // One step; false once the start is done.
  bool run_start_step();
  void finish_start();
  bool is_deferred(WebKitWebView* view) const;
  // Loads every waiting page now.
  void load_deferred();
  // Loads the waiting pages one per turn of the main loop that has nothing more urgent to do.
  void schedule_deferred_loads();
  // Arms the fallback that loads the waiting pages should the page that finished never call.
  void page_finished_loading();
  static gboolean schedule_deferred(gpointer);
  // Made in run(), once GTK is up; until then the visibility and menu are only kept.
  std::unique_ptr<gtk::Tray> tray_;
  bool tray_visible_ = false;  // hidden until the program shows it
  Menu tray_menu_;
  TrayHandler tray_handler_;
  int exit_code_ = 0;
  // Script deliveries sent to pages and not yet run there.
  int deliveries_in_flight_ = 0;
  // Who waits for a page of `label` to have run its listeners for `event` (emit_to_then). Only
  // a delivery sent after the waiter came (numbered above `after`) releases it.
  struct DeliveryWaiter {
    std::uint64_t id = 0;
    std::string label;
    std::string event;
    std::uint64_t after = 0;
    guint timer = 0;
    std::function<void()> then;
  };
  std::vector<DeliveryWaiter> delivery_waiters_;
  std::uint64_t watched_deliveries_ = 0;
  std::uint64_t next_waiter_ = 0;
  // What runs once the page has run this delivery: nothing unless someone waits for it.
  std::function<void()> watch_delivery(const std::string& label, std::string_view event);
  void delivery_ran(const std::string& label, const std::string& event, std::uint64_t number);
  // `taken`: the page has run the delivery (else the wait ran out).
  void release_waiter(std::uint64_t id, bool taken = false);
  bool exiting_ = false;
  MenuHandler menu_handler_;
  ResourceHost resource_host_{*this};
  resources::PageResources resources_{resource_host_};
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::unique_ptr<ScreenGrab> screen_grab_ = x11::make_screen_grab();
  // Waiters of run_on_main_sync; released when their work has run or the loop has ended.
  std::mutex sync_mutex_;
  std::condition_variable sync_done_;
  bool loop_ended_ = false;  // under sync_mutex_
  // The user agent of each page that has its own, by page id, for the web extension.
  std::map<guint64, std::string> user_agents_;
  void announce_user_agent(WebKitWebView* view, const std::string& user_agent);
  void watch_downloads();
  void watch_system_theme();
  void theme_changed();
  std::optional<Theme> last_theme_;
};

extern GtkApp* g_app;  // the one application of the process; main thread only

// Hands a web address (http or https) to the user's browser; any other address is dropped.
void open_in_browser(const std::string& url);
// Refuses (true) the response of a main-frame document that would take a window off its origin,
// and sends a web address to the browser instead; false: the decision is not this rule's.
bool refused_off_origin(const WindowRec& rec, WebKitResponsePolicyDecision* decision);

// Ends a scheme request with an error instead of a response.
void finish_error(WebKitURISchemeRequest* request, int code, const std::string& message);
// A GDK monitor as the framework describes monitors (physical pixels).
Monitor monitor_from_gdk(GdkMonitor* monitor);
// The display's primary monitor, or its first where none is marked primary; null without any.
GdkMonitor* primary_gdk_monitor(GdkDisplay* display);

}  // namespace platform::gtk
