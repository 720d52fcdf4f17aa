// The GTK 3 + WebKitGTK backend of the framework: the application loop, the window registry and
// the threads' way onto the main loop. The other files of this folder hold the rest of the backend.
#include <cstdio>
#include <cstdlib>

#include "gtk/backend.hpp"
#include "gtk/load_failure_view.hpp"
#include "gtk/window_handle.hpp"
#include "platform/core/main_thread_window.hpp"
#include "platform/os_info.hpp"
#include "platform/scripts.hpp"

namespace platform::gtk {

GtkApp* g_app = nullptr;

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

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  if (!is_main_thread()) {
    bool exists = false;
    run_on_main_sync([&] { exists = find(label) != nullptr; });
    return exists ? main_thread_window(*this, std::string(label)) : nullptr;
  }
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
  GdkMonitor* monitor = display ? primary_gdk_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  return monitor_from_gdk(monitor);
}

// Decided on the main loop, after whatever asked for it has finished: a command's request is
// answered before the run events see it, and a request from another thread is safe.
void GtkApp::request_exit(int code) {
  run_on_main([this, code] {
    if (exiting_) return;
    bool prevent = false;
    RunEvent event{RunEventKind::ExitRequested, code, &prevent};
    if (on_run_event_) on_run_event_(*this, event);
    if (prevent) return;
    exit_now(code);
  });
}

void GtkApp::exit_now(int code) {
  if (exiting_) return;  // a second ending met while the first waits for its deliveries
  exiting_ = true;
  exit_code_ = code;
  RunEvent exit{RunEventKind::Exit, code, nullptr};
  if (on_run_event_) on_run_event_(*this, exit);
  finish_deliveries();
  gtk_main_quit();
}

// What was sent to pages just before the exit (a last click log, say) still runs there; a page
// that does not take it within a second is not waited for.
void GtkApp::finish_deliveries() {
  const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (deliveries_in_flight_ > 0 && g_get_monotonic_time() < deadline)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

void GtkApp::destroy_window(const std::string& label) {
  if (!find(label)) return;
  // What it owns goes first, each through the registry with its own Destroyed event.
  for (const auto& owned : owned_by(label)) destroy_window(owned);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::unique_ptr<WindowRec> rec = std::move(it->second);
  windows_.erase(it);
  end_commit_bound(*rec);
  GtkWidget* widget = GTK_WIDGET(rec->gtk);
  const guint64 page = webkit_web_view_get_page_id(rec->view);
  if (user_agents_.erase(page))
    webkit_web_context_send_message_to_all_extensions(
        context_, webkit_user_message_new(kUserAgentMessage, g_variant_new("(ts)", page, "")));
  resources_.window_gone(label);
  bus_.drop_window(label);
  WindowEvent event{WindowEventKind::Destroyed, false, nullptr};
  if (setup_.on_window_event) setup_.on_window_event(*this, label, event);
  rec->accelerators.reset();
  gtk_widget_destroy(widget);
  if (windows_.empty()) request_exit(0);
}

Owned<GdkPixbuf> pixbuf_from_png(const std::string& png) {
  if (png.empty()) return {};
  const Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                          nullptr);
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  // The loader's own picture goes with it: the caller keeps a reference of its own.
  return retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// The context of every web view. Its web processes give memory back once they hold more than
// the pages need: the local pages' shared process keeps what their start left behind (script
// heaps, caches) otherwise, for as long as it runs. Measured: a quarter of the local pages' excess
// over one bare page. Held for the whole run, like the default context it replaces.
static WebKitWebContext* make_web_context() {
  constexpr guint kMemoryLimitMb = 300;
  constexpr double kPollSeconds = 1.0;
  const std::unique_ptr<WebKitMemoryPressureSettings, void (*)(WebKitMemoryPressureSettings*)>
      pressure(webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(pressure.get(), kPollSeconds);
  return WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure.get(), nullptr));
}

int GtkApp::run() {
  main_thread_ = std::this_thread::get_id();
  context_ = make_web_context();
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
  watch_downloads();

  for (auto& [name, handler] : setup_.services) register_service(name, std::move(handler));
  bus_.keep_last(setup_.kept_events);

  if (const Owned<GdkPixbuf> icon = pixbuf_from_png(setup_.window_icon_png))
    gtk_window_set_default_icon(icon.get());

  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        g_app->begin_start();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  gtk_main();
  {
    std::lock_guard lock(sync_mutex_);
    loop_ended_ = true;
  }
  sync_done_.notify_all();
  return exit_code_;
}

void end_start(const AppSetup& setup, std::string_view why) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(why.size()), why.data());
  std::fflush(stderr);
  if (setup.on_start_failure) setup.on_start_failure(why);
  std::_Exit(1);
}

}  // namespace platform::gtk

namespace platform {

int run_application(AppSetup setup, RunEventHandler on_run_event, int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) gtk::end_start(setup, "cannot open the display");
  static gtk::GtkApp app(std::move(setup), std::move(on_run_event));
  gtk::g_app = &app;
  return app.run();
}

}  // namespace platform
