// The GTK 3 + WebKitGTK backend of the framework: windows by label, the web views, the asset and
// ipc schemes, the event bus and the core page services.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "gtk/core_resources.hpp"
#include "gtk/menu_widgets.hpp"
#include "platform/bridge.hpp"
#include "platform/channel.hpp"
#include "platform/core/resources.hpp"
#include "platform/os_info.hpp"
#include "platform/runtime.hpp"
#include "platform/scripts.hpp"
#include "platform/text.hpp"
#include "x11/screen_grab.hpp"
#include "x11/window_sync.hpp"
#include "x11/x11_window.hpp"

namespace platform {
namespace {

using json = nlohmann::json;
constexpr const char* kLocalScheme = "app";
constexpr const char* kLocalOrigin = "app://localhost";
constexpr const char* kIpcScheme = "ipc";
// The message that tells the web extension which user agent a page sends; the same name is in
// webext/user_agent_extension.cpp.
constexpr const char* kUserAgentMessage = "tarova.user-agent";

// scheme://host[:port] of an absolute URL; "" when it has none (about:, data:, file: ...).
std::string origin_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "";
  std::string origin;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (scheme && host && *host) {
    origin = std::string(scheme) + "://" + host;
    int port = g_uri_get_port(uri);
    bool default_port = port < 0 || (std::string_view(scheme) == "http" && port == 80) ||
                        (std::string_view(scheme) == "https" && port == 443);
    if (!default_port) origin += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return origin;
}

struct PageListener {
  std::string event;
  std::string origin;  // of the document that registered it
  std::uint64_t id;
};

struct NativeListener {
  ListenerId id;
  std::string event;
  EventHandler handler;
};

struct WindowRec {
  std::string label;
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  // The accelerators of the menu bar's items; replaced with the menu bar.
  GtkAccelGroup* accelerators = nullptr;
  // The program's menu for this window, and the one a page set, which is shown while it is set.
  std::optional<Menu> menu;
  std::optional<Menu> page_menu;
  // The top-level plain items of the program's menu bar, by id, for enabling them in place.
  std::vector<std::pair<std::string, GtkWidget*>> top_items;
  bool local = false;
  bool closable = true;
  bool maximizable = true;
  bool minimizable = true;
  // Hidden while minimised: shown again minimised, as the desktop would keep it.
  bool hidden_iconified = false;
  std::optional<bool> dark;
  std::vector<PageListener> listeners;
  std::uint64_t document = 0;  // main-frame documents committed so far
  std::function<void(PageLoadEvent, const std::string&)> page_load;
  std::function<void(const std::string&)> navigation;
};

class GtkApp;
GtkApp* g_app = nullptr;  // the one application of the process; main thread only

// The answer to a call, readable by the calling page only.
void finish_call(WebKitURISchemeRequest* request, const std::string& origin, bool ok,
                 const std::string& value) {
  std::string body = std::string("{\"ok\":") + (ok ? "true" : "false") +
                     (ok ? ",\"value\":" : ",\"error\":") + (value.empty() ? "null" : value) + "}";
  gsize size = body.size();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(body.data(), size), size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

class IpcInvocation final : public Invocation, public std::enable_shared_from_this<IpcInvocation> {
 public:
  IpcInvocation(WebKitURISchemeRequest* request, std::string command, std::string args,
                Caller caller)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        command_(std::move(command)),
        args_(std::move(args)),
        caller_(std::move(caller)) {}
  ~IpcInvocation() override {
    if (!answered_.exchange(true)) finish(false, json("the command gave no answer").dump());
    g_object_unref(request_);
  }
  const std::string& command() const override { return command_; }
  const std::string& args_json() const override { return args_; }
  const Caller& caller() const override { return caller_; }
  void resolve(const std::string& value) override { answer(true, value); }
  void reject(const std::string& error) override { answer(false, error); }

 private:
  void answer(bool ok, const std::string& value);
  void finish(bool ok, const std::string& value) {
    finish_call(request_, caller_.origin, ok, value);
  }
  WebKitURISchemeRequest* request_;
  std::string command_, args_;
  Caller caller_;
  std::atomic<bool> answered_{false};
};

class GtkWindowHandle;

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
  void send_channel(const std::string& label, std::uint64_t channel,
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
    for (const auto& [label, rec] : windows_) labels.push_back(label);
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
  void emit(std::string_view event, const std::string& payload_json) override {
    deliver(nullptr, event, payload_json);
  }
  void emit_to(std::string_view label, std::string_view event,
               const std::string& payload_json) override {
    std::string target(label);
    deliver(&target, event, payload_json);
  }
  ListenerId listen(std::string_view event, EventHandler handler) override {
    ListenerId id = ++next_listener_;
    native_listeners_.push_back({id, std::string(event), std::move(handler)});
    return id;
  }
  void unlisten(ListenerId id) override {
    std::erase_if(native_listeners_, [id](const NativeListener& l) { return l.id == id; });
  }
  void register_service(std::string_view name, ServiceHandler handler) override {
    service_order_.emplace_back(name);
    services_[std::string(name)] = std::move(handler);
  }
  std::vector<std::string> service_names() const override { return service_order_; }
  void set_tray_visible(bool visible) override {
    tray_visible_ = visible;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (tray_) gtk_status_icon_set_visible(tray_, visible);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  bool tray_visible() const override { return tray_visible_; }
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  ScreenGrab* screen_grab() override { return screen_grab_.get(); }
  std::optional<Theme> system_theme() const override;
  void set_menu_handler(MenuHandler handler) override { menu_handler_ = std::move(handler); }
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
  void exit_now(int code) override {
    exit_code_ = code;
    RunEvent exit{RunEventKind::Exit, code, nullptr};
    if (on_run_event_) on_run_event_(*this, exit);
    gtk_main_quit();
  }

  // --- backend ---
  int run();
  WindowRec* find(std::string_view label) {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  WindowRec* find_view(WebKitWebView* view) {
    for (auto& [label, rec] : windows_)
      if (rec->view == view) return rec.get();
    return nullptr;
  }
  void destroy_window(const std::string& label);
  // Shows the window's menu bar: the page's menu while one is set, else the program's, else none.
  void show_menu_bar(WindowRec* rec);
  // Where the items of menus shown for window `label` act.
  std::shared_ptr<const gtk::MenuRoute> menu_route(const std::string& label,
                                                   GtkAccelGroup* accelerators = nullptr);
  resources::PageResources& page_resources() { return resources_; }
  void handle_ipc(WebKitURISchemeRequest* request);
  void handle_asset(WebKitURISchemeRequest* request);
  void dispatch(const InvocationPtr& invocation);
  void deliver(const std::string* target, std::string_view event, const std::string& payload_json);
  void window_event(WindowRec* rec, const WindowEvent& event) {
    if (setup_.on_window_event) setup_.on_window_event(*this, rec->label, event);
  }
  const AppSetup& setup() const { return setup_; }

 private:
  void core_event(const InvocationPtr& invocation, std::string_view command);
  void core_window(const InvocationPtr& invocation, std::string_view command);
  // The answer of a window command that only reads; nothing for any other (or bad arguments).
  std::optional<json> window_query(WindowRec& rec, const Window& window, std::string_view command,
                                   const json& args);
  void core_app(const InvocationPtr& invocation, std::string_view command);
  WebKitUserContentManager* content_manager_for(const WindowOptions& options);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer);
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer);

  AppSetup setup_;
  RunEventHandler on_run_event_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* first_local_view_ = nullptr;
  std::map<std::string, std::unique_ptr<WindowRec>> windows_;
  std::vector<NativeListener> native_listeners_;
  ListenerId next_listener_ = 0;
  std::vector<std::string> service_order_;
  std::map<std::string, ServiceHandler> services_;
  // At start the visible window's page loads first; the hidden ones follow once it has loaded, so
  // the first page does not share the web process with nine others while it starts.
  bool defer_hidden_loads_ = false;
  std::vector<std::pair<WebKitWebView*, std::string>> deferred_loads_;
  void load_deferred() {
    defer_hidden_loads_ = false;
    auto loads = std::move(deferred_loads_);
    deferred_loads_.clear();
    for (auto& [view, url] : loads)
      if (find_view(view)) webkit_web_view_load_uri(view, url.c_str());
  }
  GtkStatusIcon* tray_ = nullptr;
  bool tray_visible_ = true;
  int exit_code_ = 0;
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
  void watch_system_theme();
  void theme_changed();
  std::optional<Theme> last_theme_;
};

bool GtkApp::run_on_main_sync(std::function<void()> work) {
  if (is_main_thread()) {
    work();
    return true;
  }
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(sync_mutex_);
    if (loop_ended_) return false;
  }
  run_on_main([this, done, work = std::move(work)] {
    work();
    std::lock_guard lock(sync_mutex_);
    *done = true;
    sync_done_.notify_all();
  });
  std::unique_lock lock(sync_mutex_);
  sync_done_.wait(lock, [&] { return *done || loop_ended_; });
  return *done;
}

void IpcInvocation::answer(bool ok, const std::string& value) {
  if (answered_.exchange(true)) return;
  if (g_main_context_is_owner(g_main_context_default())) {
    finish(ok, value);
    return;
  }
  // Replies from worker threads hop to the main loop, where WebKit may be touched.
  g_app->run_on_main([self = shared_from_this(), ok, value] { self->finish(ok, value); });
}

// A window looked up by label; every call looks the label up again, so a destroyed window is a
// no-op.
class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {
    if (auto* r = rec()) {
      // X11 forgets a withdrawn window's iconic state; ask for it again before mapping.
      if (r->hidden_iconified && !gtk_widget_get_visible(GTK_WIDGET(r->gtk)))
        gtk_window_iconify(r->gtk);
      r->hidden_iconified = false;
      // The contents were shown when the window was built; a hidden menu bar stays hidden.
      gtk_widget_show(GTK_WIDGET(r->gtk));
      apply_theme_variant(r);
    }
  }
  void hide() override {
    if (auto* r = rec()) {
      if (gtk_widget_get_visible(GTK_WIDGET(r->gtk)))
        r->hidden_iconified = state_has(GDK_WINDOW_STATE_ICONIFIED);
      gtk_widget_hide(GTK_WIDGET(r->gtk));
    }
  }
  void set_startup_id(const std::string& id) override {
    if (auto* r = rec(); r && !id.empty()) gtk_window_set_startup_id(r->gtk, id.c_str());
  }
  void set_focus() override {
    if (auto* r = rec()) gtk_window_present(r->gtk);
  }
  void unminimize() override {
    if (auto* r = rec()) gtk_window_deiconify(r->gtk);
  }
  void close() override {
    if (auto* r = rec()) {
      bool prevent = false;
      WindowEvent event{WindowEventKind::CloseRequested, false, &prevent};
      app_.window_event(r, event);
      if (!prevent) app_.destroy_window(label_);
    }
  }
  void destroy() override { app_.destroy_window(label_); }
  bool is_visible() const override {
    auto* r = rec();
    return r && gtk_widget_get_visible(GTK_WIDGET(r->gtk));
  }
  bool is_minimized() const override { return state_has(GDK_WINDOW_STATE_ICONIFIED); }
  bool is_fullscreen() const override { return state_has(GDK_WINDOW_STATE_FULLSCREEN); }
  void set_fullscreen(bool on) override {
    if (auto* r = rec()) on ? gtk_window_fullscreen(r->gtk) : gtk_window_unfullscreen(r->gtk);
  }
  void set_title(const std::string& title) override {
    if (auto* r = rec()) gtk_window_set_title(r->gtk, title.c_str());
  }
  std::string title() const override {
    auto* r = rec();
    const char* t = r ? gtk_window_get_title(r->gtk) : nullptr;
    return t ? t : "";
  }
  void set_always_on_top(bool on) override {
    if (auto* r = rec()) gtk_window_set_keep_above(r->gtk, on);
  }
  void set_skip_taskbar(bool skip) override {
    if (auto* r = rec()) gtk_window_set_skip_taskbar_hint(r->gtk, skip);
  }
  Position outer_position() const override {
    auto* r = rec();
    if (!r) return {};
    double s = scale_factor();
    if (auto frame = frame_extents(r)) return {frame->x * s, frame->y * s};
    int x = 0, y = 0;
    gtk_window_get_position(r->gtk, &x, &y);
    return {x * s, y * s};
  }
  Size outer_size() const override {
    auto* r = rec();
    if (!r) return {};
    double s = scale_factor();
    if (auto frame = frame_extents(r)) return {frame->width * s, frame->height * s};
    int w = 0, h = 0;
    gtk_window_get_size(r->gtk, &w, &h);
    return {w * s, h * s};
  }
  double scale_factor() const override {
    auto* r = rec();
    return r ? gtk_widget_get_scale_factor(GTK_WIDGET(r->gtk)) : 1.0;
  }
  void set_position(Position p) override {
    if (auto* r = rec()) gtk_window_move(r->gtk, static_cast<int>(p.x), static_cast<int>(p.y));
  }
  void set_size(Size s) override {
    if (auto* r = rec()) {
      gtk_widget_set_size_request(GTK_WIDGET(r->view), static_cast<int>(s.width),
                                  static_cast<int>(s.height));
      gtk_window_resize(r->gtk, static_cast<int>(s.width), static_cast<int>(s.height));
    }
  }
  void center() override {
    auto* r = rec();
    auto m = current_monitor();
    if (!r || !m) return;
    int w = 0, h = 0;
    gtk_window_get_size(r->gtk, &w, &h);
    double s = m->scale;
    gtk_window_move(r->gtk, static_cast<int>(m->x / s + (m->width / s - w) / 2),
                    static_cast<int>(m->y / s + (m->height / s - h) / 2));
  }
  std::optional<Monitor> current_monitor() const override;
  std::string url() const override {
    auto* r = rec();
    const char* u = r ? webkit_web_view_get_uri(r->view) : nullptr;
    return u ? u : "";
  }
  void navigate(const std::string& url) override {
    if (auto* r = rec()) webkit_web_view_load_uri(r->view, url.c_str());
  }
  void set_dark_title_bar(bool dark) override {
    if (auto* r = rec()) {
      r->dark = dark;
      apply_theme_variant(r);
    }
  }
  void focus_page() override {
    if (auto* r = rec()) gtk_widget_grab_focus(GTK_WIDGET(r->view));
  }
  void redraw() override {
    if (auto* r = rec()) gtk_widget_queue_draw(GTK_WIDGET(r->gtk));
  }
  void editing_command(std::string_view command) override {
    if (auto* r = rec())
      webkit_web_view_execute_editing_command(r->view, std::string(command).c_str());
  }
  void run_script(std::string_view script, const std::string& arguments_json) override;
  bool can_go_back() const override {
    auto* r = rec();
    return r && webkit_web_view_can_go_back(r->view);
  }
  bool can_go_forward() const override {
    auto* r = rec();
    return r && webkit_web_view_can_go_forward(r->view);
  }
  void go_back() override {
    if (auto* r = rec()) webkit_web_view_go_back(r->view);
  }
  void go_forward() override {
    if (auto* r = rec()) webkit_web_view_go_forward(r->view);
  }
  void set_menu(const Menu& menu) override {
    if (auto* r = rec()) {
      r->menu = menu;
      app_.show_menu_bar(r);
    }
  }
  std::optional<Menu> menu() const override {
    auto* r = rec();
    if (!r) return std::nullopt;
    return r->page_menu ? r->page_menu : r->menu;
  }
  bool set_menu_item_enabled(std::string_view id, bool enabled) override {
    auto* r = rec();
    if (!r || !r->menu) return false;
    for (auto& item : r->menu->items) {
      if (item.kind != MenuItemKind::Item || item.id != id) continue;
      item.enabled = enabled;
      for (auto& [item_id, widget] : r->top_items)
        if (item_id == id) gtk_widget_set_sensitive(widget, enabled);
      return true;
    }
    return false;
  }
  void hide_menu() override {
    if (auto* r = rec(); r && r->menubar) gtk_widget_hide(r->menubar);
  }
  void hide_and_wait() override {
    hide();
    if (auto* r = rec()) x11::wait_until_off_screen(GTK_WIDGET(r->gtk));
  }
  void set_fullscreen_on_monitor(std::size_t index) override {
    if (auto* r = rec()) x11::fullscreen_on_monitor(r->gtk, index);
  }

  static void apply_theme_variant(WindowRec* r) {
    if (r->dark.has_value()) x11::set_theme_variant(GTK_WIDGET(r->gtk), *r->dark);
  }

 private:
  WindowRec* rec() const { return app_.find(label_); }
  // The frame's rectangle in logical pixels, once the window is on screen.
  static std::optional<GdkRectangle> frame_extents(WindowRec* r) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(r->gtk));
    if (!w || !gtk_widget_get_mapped(GTK_WIDGET(r->gtk))) return std::nullopt;
    GdkRectangle frame;
    gdk_window_get_frame_extents(w, &frame);
    return frame;
  }
  bool state_has(GdkWindowState flag) const {
    auto* r = rec();
    if (!r) return false;
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(r->gtk));
    return w && (gdk_window_get_state(w) & flag);
  }
  GtkApp& app_;
  std::string label_;
};

Monitor monitor_from_gdk(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? model : "",     geometry.x * scale,      geometry.y * scale,
                 geometry.width * scale, geometry.height * scale, static_cast<double>(scale)};
}

std::optional<Monitor> GtkWindowHandle::current_monitor() const {
  auto* r = rec();
  if (!r) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(r->gtk));
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(r->gtk));
  GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window)
                               : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return monitor_from_gdk(monitor);
}

void GtkWindowHandle::run_script(std::string_view script, const std::string& arguments_json) {
  auto* r = rec();
  if (!r) return;
  // The value arrives bound to `args` as JSON text; it never becomes part of the script.
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "args", "s", arguments_json.c_str());
  webkit_web_view_call_async_javascript_function(
      r->view, script.data(), static_cast<gssize>(script.size()), g_variant_dict_end(&dict),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  if (!find(label)) return nullptr;
  return std::make_shared<GtkWindowHandle>(*this, std::string(label));
}

std::vector<Monitor> GtkApp::monitors() const {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
    list.push_back(monitor_from_gdk(gdk_display_get_monitor(display, i)));
  return list;
}

std::optional<Monitor> GtkApp::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return monitor_from_gdk(monitor);
}

// The session bus, only when one is announced: asking GIO for it otherwise may start one. Looked
// up once and kept for the process (main thread only).
GDBusConnection* announced_session_bus() {
  static bool looked = false;
  static GDBusConnection* bus = nullptr;
  if (looked) return bus;
  looked = true;
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  bool announced = address && *address;
  if (!announced) {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    announced = runtime && *runtime &&
                g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
  }
  if (announced) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// The portal's color-scheme value (0 no preference, 1 dark, 2 light), however deeply wrapped.
std::optional<Theme> theme_from_color_scheme(GVariant* value) {
  g_variant_ref(value);
  while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<Theme> theme;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(value);
    if (scheme == 1) theme = Theme::Dark;
    if (scheme == 2) theme = Theme::Light;
  }
  g_variant_unref(value);
  return theme;
}

// The desktop portal's preference, when a portal runs and states one.
std::optional<Theme> portal_theme() {
  GDBusConnection* bus = announced_session_bus();
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, kPortalSettings, "Read",
      g_variant_new("(ss)", kAppearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = g_variant_get_child_value(reply, 0);
  auto theme = theme_from_color_scheme(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return theme;
}

bool names_dark(std::string text) {
  for (auto& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text.find("dark") != std::string::npos;
}

// What the GTK theme in use says: its variant (GTK_THEME's ":dark", the dark-variant setting) or
// a name such as "Adwaita-dark". Read only: the program never changes these settings.
Theme gtk_theme() {
  if (const char* forced = g_getenv("GTK_THEME"); forced && *forced)
    return names_dark(forced) ? Theme::Dark : Theme::Light;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const bool dark = prefer_dark || (name && names_dark(name));
  g_free(name);
  return dark ? Theme::Dark : Theme::Light;
}

std::optional<Theme> GtkApp::system_theme() const {
  if (auto theme = portal_theme()) return theme;
  return gtk_theme();
}

void GtkApp::theme_changed() {
  auto theme = system_theme();
  if (theme == last_theme_) return;
  last_theme_ = theme;
  const bool dark = theme == Theme::Dark;
  for (const auto& label : window_labels())
    if (WindowRec* rec = find(label))
      window_event(rec, WindowEvent{WindowEventKind::ThemeChanged, dark});
}

void GtkApp::watch_system_theme() {
  last_theme_ = system_theme();
  auto changed = +[](gpointer) {
    if (g_app) g_app->theme_changed();
  };
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect_swapped(settings, "notify::gtk-theme-name", G_CALLBACK(changed), nullptr);
    g_signal_connect_swapped(settings, "notify::gtk-application-prefer-dark-theme",
                             G_CALLBACK(changed), nullptr);
  }
  if (GDBusConnection* bus = announced_session_bus()) {
    g_dbus_connection_signal_subscribe(
        bus, kPortalName, kPortalSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer) {
          const gchar* key = nullptr;
          g_variant_get_child(parameters, 1, "&s", &key);
          if (key && std::strcmp(key, "color-scheme") == 0 && g_app) g_app->theme_changed();
        },
        nullptr, nullptr);
  }
}

void GtkApp::request_exit(int code) {
  if (exiting_) return;
  bool prevent = false;
  RunEvent event{RunEventKind::ExitRequested, code, &prevent};
  if (on_run_event_) on_run_event_(*this, event);
  if (prevent) return;
  exiting_ = true;
  exit_now(code);
}

std::string page_config(const AppSetup& setup, const std::string& label) {
  json config = json::parse(setup.page_config_json, nullptr, false);
  if (!config.is_object()) config = json::object();
  config["label"] = label;
  return config.dump();
}

WebKitUserContentManager* GtkApp::content_manager_for(const WindowOptions& options) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string bootstrap(embedded_script("bootstrap.js"));
  const std::string marker = "__DIDI_CONFIG_JSON__";
  auto at = bootstrap.find(marker);
  if (at != std::string::npos)
    bootstrap.replace(at, marker.size(), page_config(setup_, options.label));
  std::vector<std::string> scripts{bootstrap};
  for (const auto& name : setup_.service_scripts) scripts.emplace_back(embedded_script(name));
  for (const auto& script : options.init_scripts) scripts.push_back(script);
  for (const auto& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  return ucm;
}

bool is_local_route(const std::string& url) {
  return starts_with(url, "/");
}

// Turns on one of the engine's optional features for the views that use these settings.
void enable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// The top-left corner (logical pixels) that centres a window of this size on the primary monitor.
std::optional<GdkPoint> centred_on_primary(int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return GdkPoint{area.x + (area.width - width) / 2, area.y + (area.height - height) / 2};
}

void GtkApp::announce_user_agent(WebKitWebView* view, const std::string& user_agent) {
  const guint64 page = webkit_web_view_get_page_id(view);
  user_agents_[page] = user_agent;
  // Web processes that run already learn it now; new ones get the whole table when they start.
  webkit_web_context_send_message_to_all_extensions(
      context_,
      webkit_user_message_new(kUserAgentMessage, g_variant_new("(ts)", page, user_agent.c_str())));
}

bool GtkApp::create_window(const WindowOptions& options) {
  if (find(options.label)) return false;
  auto rec = std::make_unique<WindowRec>();
  rec->label = options.label;
  rec->local =
      is_local_route(options.url) || starts_with(options.url, std::string(kLocalOrigin) + "/");
  rec->closable = options.closable;
  rec->maximizable = options.maximizable;
  rec->minimizable = options.minimizable;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  rec->gtk = GTK_WINDOW(window);
  gtk_window_set_role(rec->gtk, options.label.c_str());
  gtk_window_set_title(rec->gtk, options.title.c_str());
  gtk_window_set_resizable(rec->gtk, options.resizable);
  gtk_window_set_decorated(rec->gtk, options.decorations);
  gtk_window_set_deletable(rec->gtk, options.closable);
  gtk_window_set_keep_above(rec->gtk, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(rec->gtk, options.skip_taskbar);
  gtk_window_set_accept_focus(rec->gtk, TRUE);
  gtk_window_set_focus_on_map(rec->gtk, options.focus);
  if (!options.maximizable || !options.minimizable)
    gtk_window_set_type_hint(rec->gtk, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (options.theme) rec->dark = *options.theme == Theme::Dark;

  WebKitUserContentManager* ucm = content_manager_for(options);
  GtkWidget* view;
  if (rec->local && first_local_view_) {
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_local_view_,
                                   "user-content-manager", ucm, nullptr));
  } else {
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                   "user-content-manager", ucm, nullptr));
    if (rec->local) first_local_view_ = WEBKIT_WEB_VIEW(view);
  }
  g_object_unref(ucm);
  rec->view = WEBKIT_WEB_VIEW(view);
  if (rec->local && first_local_view_ == rec->view) g_object_ref(first_local_view_);
  WebKitSettings* settings = webkit_web_view_get_settings(rec->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              build_settings::kPageConsoleToStdout);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Small local pages gain nothing from GPU compositing; it costs memory in every web process.
  if (rec->local)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (options.enable_navigation_api) enable_feature(settings, "NavigationAPI");
  if (options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(rec->view, &clear);
  }
  if (!options.resizable)
    gtk_widget_set_size_request(view, static_cast<int>(options.width),
                                static_cast<int>(options.height));
  else if (options.min_size)
    gtk_widget_set_size_request(view, static_cast<int>(options.min_size->width),
                                static_cast<int>(options.min_size->height));
  // Before the page loads: the engine's own setting refuses texts with commas, so the web
  // extension puts this text on the page's requests and into navigator.userAgent.
  if (!options.user_agent.empty()) announce_user_agent(rec->view, options.user_agent);

  rec->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(rec->box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), rec->box);
  rec->menu = options.menu;
  show_menu_bar(rec.get());
  // The size asked for is the page's; a menu bar comes on top of it.
  int menu_height = 0;
  if (rec->menubar) gtk_widget_get_preferred_height(rec->menubar, nullptr, &menu_height);
  const int width = static_cast<int>(options.width);
  const int height = static_cast<int>(options.height) + menu_height;
  gtk_window_set_default_size(rec->gtk, width, height);
  if (options.center) {
    if (auto at = centred_on_primary(width, height)) gtk_window_move(rec->gtk, at->x, at->y);
  } else if (options.x && options.y) {
    gtk_window_move(rec->gtk, static_cast<int>(*options.x), static_cast<int>(*options.y));
  }

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     for (auto& [label, r] : g_app->windows_)
                       if (GTK_WIDGET(r->gtk) == w) GtkWindowHandle::apply_theme_variant(r.get());
                   }),
                   nullptr);

  std::string url =
      rec->local && is_local_route(options.url) ? kLocalOrigin + options.url : options.url;
  WindowRec* raw = rec.get();
  windows_[options.label] = std::move(rec);
  // Hidden windows are realized too, so they exist as X windows (found by role) from the start.
  gtk_widget_realize(window);
  gtk_widget_show_all(raw->box);
  if (defer_hidden_loads_ && raw->local && !options.visible) {
    deferred_loads_.emplace_back(raw->view, url);
  } else {
    webkit_web_view_load_uri(raw->view, url.c_str());
  }
  if (options.visible) gtk_widget_show_all(window);
  return true;
}

void GtkApp::destroy_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::unique_ptr<WindowRec> rec = std::move(it->second);
  windows_.erase(it);
  GtkWidget* widget = GTK_WIDGET(rec->gtk);
  const guint64 page = webkit_web_view_get_page_id(rec->view);
  if (user_agents_.erase(page))
    webkit_web_context_send_message_to_all_extensions(
        context_, webkit_user_message_new(kUserAgentMessage, g_variant_new("(ts)", page, "")));
  resources_.window_gone(label);
  WindowEvent event{WindowEventKind::Destroyed, false, nullptr};
  if (setup_.on_window_event) setup_.on_window_event(*this, label, event);
  if (rec->accelerators) g_object_unref(rec->accelerators);
  gtk_widget_destroy(widget);
  if (windows_.empty()) request_exit(0);
}

std::shared_ptr<const gtk::MenuRoute> GtkApp::menu_route(const std::string& label,
                                                         GtkAccelGroup* accelerators) {
  auto route = std::make_shared<gtk::MenuRoute>();
  // After the menu has closed: what a click leads to may rebuild the very menu that was clicked.
  route->clicked = [this](const MenuItem& item, bool checked) {
    if (item.resource) {
      std::optional<bool> state;
      if (item.kind == MenuItemKind::Check) state = checked;
      run_on_main([this, rid = item.resource, state] { resources_.menu_activated(rid, state); });
      return;
    }
    run_on_main([this, id = item.id] {
      if (menu_handler_) menu_handler_(*this, id);
    });
  };
  route->edit = [this, label](PredefinedItem role) {
    if (auto window = get_window(label)) window->editing_command(editing_command(role));
  };
  route->accelerators = accelerators;
  return route;
}

void GtkApp::show_menu_bar(WindowRec* rec) {
  if (rec->menubar) gtk_widget_destroy(rec->menubar);
  rec->menubar = nullptr;
  rec->top_items.clear();
  if (rec->accelerators) {
    gtk_window_remove_accel_group(rec->gtk, rec->accelerators);
    g_object_unref(rec->accelerators);
    rec->accelerators = nullptr;
  }
  const std::optional<Menu>& menu = rec->page_menu ? rec->page_menu : rec->menu;
  if (!menu) return;
  rec->accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(rec->gtk, rec->accelerators);
  rec->menubar = gtk_menu_bar_new();
  gtk::fill_menu_shell(GTK_MENU_SHELL(rec->menubar), menu->items,
                       menu_route(rec->label, rec->accelerators));
  if (!rec->page_menu) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(rec->menubar));
    GList* child = children;
    for (const auto& item : menu->items) {
      if (item.kind == MenuItemKind::Item && child)
        rec->top_items.emplace_back(item.id, GTK_WIDGET(child->data));
      child = child ? child->next : nullptr;
    }
    g_list_free(children);
  }
  gtk_box_pack_start(GTK_BOX(rec->box), rec->menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(rec->menubar);
}

bool ResourceHost::has_window(const std::string& label) const {
  return app_.find(label);
}

void ResourceHost::show_page_menu(const std::string& label, const std::optional<Menu>& menu) {
  WindowRec* rec = app_.find(label);
  if (!rec) return;
  rec->page_menu = menu;
  app_.show_menu_bar(rec);
  if (app_.setup().on_page_menu) app_.setup().on_page_menu(app_, label);
}

bool ResourceHost::popup_menu(const std::string& label, const Menu& menu,
                              std::optional<Position> at) {
  WindowRec* rec = app_.find(label);
  return rec && gtk::popup_menu(rec->gtk, GTK_WIDGET(rec->view), menu, at, app_.menu_route(label));
}

std::unique_ptr<resources::TrayView> ResourceHost::create_tray(resources::Rid rid,
                                                               const std::string& label) {
  GtkApp& app = app_;
  return gtk::make_status_tray(
      [&app, rid](const resources::TrayEvent& event) {
        app.page_resources().tray_event(rid, event);
      },
      app_.menu_route(label));
}

void ResourceHost::send_channel(const std::string& label, std::uint64_t channel,
                                const std::string& payload_json) {
  // Page resources go with their document, so the window's label is enough here.
  app_.send_channel(Caller{label, {}, 0}, channel, payload_json);
}

gboolean GtkApp::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  for (auto& [label, rec] : g_app->windows_) {
    if (GTK_WIDGET(rec->gtk) != widget) continue;
    if (!rec->closable) return TRUE;
    GtkWindowHandle(*g_app, label).close();
    return TRUE;
  }
  return FALSE;
}

void GtkApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  WindowRec* rec = g_app->find_view(view);
  if (!rec) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (rec->navigation) rec->navigation(url);
      if (rec->page_load) rec->page_load(PageLoadEvent::Started, url);
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A new main-frame document: whatever the previous one listened for or made is gone with it.
      ++rec->document;
      rec->listeners.clear();
      g_app->resources_.drop_window_pages(rec->label);
      break;
    case WEBKIT_LOAD_FINISHED:
      if (!g_app->deferred_loads_.empty()) g_app->load_deferred();
      if (rec->page_load) rec->page_load(PageLoadEvent::Finished, url);
      break;
    default:
      break;
  }
}

gboolean GtkApp::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string url = webkit_uri_request_get_uri(request);
  WindowRec* rec = g_app->find_view(view);
  const bool to_local = starts_with(url, std::string(kLocalScheme) + ":");
  // No navigation to the command transport or the file system; local routes only in local windows.
  if (starts_with(url, std::string(kIpcScheme) + ":") || starts_with(url, "file:") ||
      (to_local && (!rec || !rec->local))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (starts_with(url, "http://") || starts_with(url, "https://"))
      g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkApp::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // New windows are opened in the default browser by the policy handler; never as a web view.
  return nullptr;
}

void finish_error(WebKitURISchemeRequest* request, int code, const std::string& message) {
  GError* error = g_error_new_literal(g_quark_from_static_string("didi"), code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

void GtkApp::handle_ipc(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRec* rec = view ? find_view(view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // The engine sets Origin; a request without one (no-cors, <img>, navigation) is never a call.
  if (!rec || !method || std::string_view(method) != "POST" || !origin || !*origin ||
      std::string_view(origin) == "null") {
    finish_error(request, 403, "refused");
    return;
  }
  json message = json::parse(read_body(request), nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    finish_error(request, 400, "malformed call");
    return;
  }
  std::string command = message["cmd"].get<std::string>();
  std::string args = message.contains("args") ? message["args"].dump() : "{}";
  Caller caller{rec->label, origin, rec->document};
  const bool admitted = admit_call(caller, command, args);
  if (setup_.on_call) setup_.on_call(caller, command, admitted);
  if (!admitted) {
    const std::string reason = "command " + command + " not allowed";
    if (refusal_reason_readable(caller))
      finish_call(request, caller.origin, false, json(reason).dump());
    else
      finish_error(request, 403, reason);
    return;
  }
  dispatch(std::make_shared<IpcInvocation>(request, std::move(command), std::move(args),
                                           std::move(caller)));
}

void GtkApp::dispatch(const InvocationPtr& invocation) {
  const std::string& command = invocation->command();
  if (!starts_with(command, "plugin:")) {
    if (!setup_.invoke_handler || !setup_.invoke_handler(*this, invocation))
      invocation->reject(json("command " + command + " not found").dump());
    return;
  }
  auto bar = command.find('|');
  if (bar == std::string::npos) {
    invocation->reject(json("command " + command + " not found").dump());
    return;
  }
  std::string service = command.substr(7, bar - 7);
  std::string name = command.substr(bar + 1);
  if (service == "event") return core_event(invocation, name);
  if (service == "window") return core_window(invocation, name);
  if (service == "app") return core_app(invocation, name);
  if (resources::PageResources::serves(service))
    return resources_.handle(invocation, service, name);
  auto it = services_.find(service);
  if (it == services_.end()) {
    invocation->reject(json("the " + service + " service is not available").dump());
    return;
  }
  it->second(*this, invocation);
}

void GtkApp::core_event(const InvocationPtr& invocation, std::string_view command) {
  json args = json::parse(invocation->args_json(), nullptr, false);
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    invocation->reject(json("invalid args for command " + std::string(command)).dump());
    return;
  }
  std::string event = args["event"];
  WindowRec* rec = find(invocation->caller().label);
  if (command == "listen") {
    if (!rec || !args.contains("handler") || !args["handler"].is_number_unsigned()) {
      invocation->reject(json("invalid args for command listen").dump());
      return;
    }
    std::uint64_t id = args["handler"];
    rec->listeners.push_back({event, invocation->caller().origin, id});
    invocation->resolve(json(id).dump());
  } else if (command == "unlisten") {
    if (rec && args.contains("eventId") && args["eventId"].is_number_unsigned()) {
      std::uint64_t id = args["eventId"];
      std::erase_if(rec->listeners, [&](const PageListener& l) {
        return l.id == id && l.origin == invocation->caller().origin;
      });
    }
    invocation->resolve("null");
  } else if (command == "emit" || command == "emit_to") {
    std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    if (command == "emit") {
      emit(event, payload);
    } else if (args.contains("target") && args["target"].is_string()) {
      emit_to(args["target"].get<std::string>(), event, payload);
    } else {
      invocation->reject(json("invalid args for command emit_to").dump());
      return;
    }
    invocation->resolve("null");
  } else {
    invocation->reject(json("command plugin:event|" + std::string(command) + " not found").dump());
  }
}

json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", {{"x", m->x}, {"y", m->y}}},
          {"size", {{"width", m->width}, {"height", m->height}}},
          {"scaleFactor", m->scale}};
}

json position_json(double x, double y) {
  return {{"x", x}, {"y", y}};
}
json size_json(double width, double height) {
  return {{"width", width}, {"height", height}};
}

// The page area's top-left corner on the screen, in physical pixels.
json inner_position(WindowRec& rec, const Window& window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(rec.gtk));
  if (!surface) {
    auto p = window.outer_position();
    return position_json(p.x, p.y);
  }
  int x = 0, y = 0, dx = 0, dy = 0;
  gdk_window_get_origin(surface, &x, &y);
  gtk_widget_translate_coordinates(GTK_WIDGET(rec.view), GTK_WIDGET(rec.gtk), 0, 0, &dx, &dy);
  const double s = window.scale_factor();
  return position_json((x + dx) * s, (y + dy) * s);
}

// The page area's size in physical pixels: the window's, without the menu bar.
json inner_size(WindowRec& rec, const Window& window) {
  const double s = window.scale_factor();
  GtkWidget* view = GTK_WIDGET(rec.view);
  if (gtk_widget_get_realized(view) && gtk_widget_get_allocated_width(view) > 1)
    return size_json(gtk_widget_get_allocated_width(view) * s,
                     gtk_widget_get_allocated_height(view) * s);
  int width = 0, height = 0, menu_height = 0;
  gtk_window_get_size(rec.gtk, &width, &height);
  if (rec.menubar && gtk_widget_get_visible(rec.menubar))
    gtk_widget_get_preferred_height(rec.menubar, nullptr, &menu_height);
  return size_json(width * s, std::max(0, height - menu_height) * s);
}

GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

std::optional<json> GtkApp::window_query(WindowRec& rec, const Window& window,
                                         std::string_view command, const json& args) {
  GtkWindow* gtk = rec.gtk;
  if (command == "scale_factor") return json(window.scale_factor());
  if (command == "is_visible") return json(window.is_visible());
  if (command == "is_minimized") return json(window.is_minimized());
  if (command == "is_fullscreen") return json(window.is_fullscreen());
  if (command == "is_maximized") return json(static_cast<bool>(gtk_window_is_maximized(gtk)));
  if (command == "is_focused") return json(static_cast<bool>(gtk_window_is_active(gtk)));
  if (command == "is_decorated") return json(static_cast<bool>(gtk_window_get_decorated(gtk)));
  if (command == "is_resizable") return json(static_cast<bool>(gtk_window_get_resizable(gtk)));
  if (command == "is_enabled")
    return json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(gtk))));
  if (command == "is_closable") return json(rec.closable);
  if (command == "is_maximizable") return json(rec.maximizable && gtk_window_get_resizable(gtk));
  if (command == "is_minimizable") return json(rec.minimizable);
  if (command == "title") return json(window.title());
  if (command == "theme") {
    const bool dark = rec.dark ? *rec.dark : system_theme() == Theme::Dark;
    return json(dark ? "dark" : "light");
  }
  if (command == "outer_position") {
    auto p = window.outer_position();
    return position_json(p.x, p.y);
  }
  if (command == "outer_size") {
    auto s = window.outer_size();
    return size_json(s.width, s.height);
  }
  if (command == "inner_position") return inner_position(rec, window);
  if (command == "inner_size") return inner_size(rec, window);
  if (command == "current_monitor") return monitor_json(window.current_monitor());
  if (command == "primary_monitor") return monitor_json(primary_monitor());
  if (command == "available_monitors") {
    json list = json::array();
    for (const auto& m : monitors()) list.push_back(monitor_json(m));
    return list;
  }
  if (command == "monitor_from_point") {
    const bool valid =
        args.contains("x") && args["x"].is_number() && args.contains("y") && args["y"].is_number();
    if (!valid) return std::nullopt;
    const double x = args["x"].get<double>(), y = args["y"].get<double>();
    for (const auto& m : monitors())
      if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return monitor_json(m);
    return json(nullptr);
  }
  if (command == "cursor_position") {
    int x = 0, y = 0;
    if (GdkDevice* pointer = pointer_device()) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * window.scale_factor(), y * window.scale_factor());
  }
  if (command == "get_all_windows") return json(window_labels());
  return std::nullopt;
}

void GtkApp::core_window(const InvocationPtr& invocation, std::string_view command) {
  json args = json::parse(invocation->args_json(), nullptr, false);
  if (!args.is_object()) args = json::object();
  std::string label = invocation->caller().label;
  if (args.contains("label") && args["label"].is_string()) label = args["label"];
  auto window = get_window(label);
  WindowRec* rec = find(label);
  if (!window || !rec) {
    invocation->reject(json("window not found").dump());
    return;
  }
  auto invalid = [&] {
    invocation->reject(json("invalid args for command " + std::string(command)).dump());
  };
  if (command == "hide") {
    window->hide();
  } else if (command == "set_closable") {
    if (args.contains("value") && !args["value"].is_boolean()) return invalid();
    rec->closable = !args.contains("value") || args["value"].get<bool>();
    gtk_window_set_deletable(rec->gtk, rec->closable);
  } else if (command == "internal_toggle_maximize") {
    // The double click on a page's drag area: only a window that may be maximized changes.
    if (rec->maximizable && gtk_window_get_resizable(rec->gtk)) {
      if (gtk_window_is_maximized(rec->gtk))
        gtk_window_unmaximize(rec->gtk);
      else
        gtk_window_maximize(rec->gtk);
    }
  } else if (command == "start_dragging") {
    // Moves with the pressed button only: started without one, the move would hold the pointer
    // until some later release.
    GdkDevice* pointer = pointer_device();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(rec->gtk));
    GdkModifierType buttons = static_cast<GdkModifierType>(0);
    int x = 0, y = 0;
    if (pointer && surface) {
      gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &buttons);
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    if (!(buttons & GDK_BUTTON1_MASK)) {
      invocation->reject(json("start_dragging needs the primary button held down").dump());
      return;
    }
    gtk_window_begin_move_drag(rec->gtk, 1, x, y, GDK_CURRENT_TIME);
  } else if (auto value = window_query(*rec, *window, command, args)) {
    invocation->resolve(value->dump());
    return;
  } else if (command == "monitor_from_point") {
    return invalid();
  } else {
    invocation->reject(
        json("command plugin:window|" + std::string(command) + " is not available").dump());
    return;
  }
  invocation->resolve("null");
}

void GtkApp::core_app(const InvocationPtr& invocation, std::string_view command) {
  json args = json::parse(setup_.page_config_json, nullptr, false);
  if (command == "version") {
    invocation->resolve(json(args.value("version", "")).dump());
  } else if (command == "name") {
    invocation->resolve(json(args.value("name", "")).dump());
  } else if (command == "framework_version") {
    invocation->resolve(json(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version()))
                            .dump());
  } else {
    invocation->reject(json("command plugin:app|" + std::string(command) + " not found").dump());
  }
}

void GtkApp::deliver(const std::string* target, std::string_view event,
                     const std::string& payload_json) {
  // Native listeners first, on this (main) thread, before emit returns.
  std::vector<EventHandler> handlers;
  for (const auto& l : native_listeners_)
    if (l.event == event) handlers.push_back(l.handler);
  for (const auto& h : handlers) h(payload_json);

  json payload = json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = nullptr;
  std::string_view script = embedded_script("deliver_event.js");
  for (auto& [label, rec] : windows_) {
    if (target && *target != label) continue;
    const char* uri = webkit_web_view_get_uri(rec->view);
    std::string origin = origin_of(uri ? uri : "");
    json ids = json::array();
    for (const auto& l : rec->listeners)
      if (l.event == event && l.origin == origin && admit_delivery(label, origin, event))
        ids.push_back(l.id);
    if (ids.empty()) continue;
    json message{{"event", event}, {"ids", ids}, {"payload", payload}};
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "message", "s", message.dump().c_str());
    webkit_web_view_call_async_javascript_function(
        rec->view, script.data(), static_cast<gssize>(script.size()), g_variant_dict_end(&dict),
        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkApp::send_channel(const Caller& page, std::uint64_t channel_id,
                          const std::string& payload_json) {
  std::string message = channel_message(channel_id, payload_json);
  run_on_main([this, page, message = std::move(message)] {
    WindowRec* rec = find(page.label);
    if (!rec || (page.document != 0 && page.document != rec->document)) return;
    std::string_view script = embedded_script("deliver_channel.js");
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "message", "s", message.c_str());
    webkit_web_view_call_async_javascript_function(
        rec->view, script.data(), static_cast<gssize>(script.size()), g_variant_dict_end(&dict),
        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkApp::handle_asset(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRec* rec = view ? find_view(view) : nullptr;
  // Only our own local windows read the embedded pages.
  if (!rec || !rec->local) {
    finish_error(request, 403, "refused");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(setup_.assets, path ? path : "/");
  if (auto* error = std::get_if<std::string>(&served)) {
    finish_error(request, 404, *error);
    return;
  }
  auto& asset = std::get<ServedAsset>(served);
  gsize size = asset.data.size();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(asset.data.data(), size), size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, asset.mime_type.c_str());
  // Module scripts are fetched in CORS mode even from their own origin.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kLocalOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

int GtkApp::run() {
  main_thread_ = std::this_thread::get_id();
  context_ = webkit_web_context_get_default();
  const std::string extensions = resource_dir() + "/webext";
  webkit_web_context_set_web_extensions_directory(context_, extensions.c_str());
  g_signal_connect(context_, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
                     GVariantBuilder table;
                     g_variant_builder_init(&table, G_VARIANT_TYPE("a{ts}"));
                     for (const auto& [page, agent] : g_app->user_agents_)
                       g_variant_builder_add(&table, "{ts}", page, agent.c_str());
                     webkit_web_context_set_web_extensions_initialization_user_data(
                         context, g_variant_builder_end(&table));
                   }),
                   nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_local(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  webkit_web_context_register_uri_scheme(
      context_, kLocalScheme, [](WebKitURISchemeRequest* r, gpointer) { g_app->handle_asset(r); },
      nullptr, nullptr);
  webkit_web_context_register_uri_scheme(
      context_, kIpcScheme, [](WebKitURISchemeRequest* r, gpointer) { g_app->handle_ipc(r); },
      nullptr, nullptr);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  for (auto& [name, handler] : setup_.services) register_service(name, std::move(handler));

  if (GdkPixbuf* icon = pixbuf_from_png(setup_.window_icon_png)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The tray exists from the start; the set-up step decides whether it is seen.
  if (GdkPixbuf* tray_icon = pixbuf_from_png(setup_.tray_icon_png)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    tray_ = gtk_status_icon_new_from_pixbuf(tray_icon);
    gtk_status_icon_set_visible(tray_, tray_visible_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(tray_icon);
  }

  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        g_app->defer_hidden_loads_ = true;
        for (const auto& options : g_app->setup_.windows) g_app->create_window(options);
        g_app->defer_hidden_loads_ = false;
        // Should the visible page never finish, the others still load.
        g_timeout_add(
            3000,
            [](gpointer) -> gboolean {
              g_app->load_deferred();
              return G_SOURCE_REMOVE;
            },
            nullptr);
        RunEvent ready{RunEventKind::Ready, 0, nullptr};
        if (g_app->on_run_event_) g_app->on_run_event_(*g_app, ready);
        if (g_app->setup_.setup) g_app->setup_.setup(*g_app);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  watch_system_theme();
  gtk_main();
  {
    std::lock_guard lock(sync_mutex_);
    loop_ended_ = true;
  }
  sync_done_.notify_all();
  return exit_code_;
}

}  // namespace

int run_application(AppSetup setup, RunEventHandler on_run_event, int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  static GtkApp app(std::move(setup), std::move(on_run_event));
  g_app = &app;
  return app.run();
}

}  // namespace platform
