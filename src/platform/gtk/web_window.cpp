// A window and its web view: options, settings, the injected scripts, related views, the user
// agent, and the engine's load, policy and close signals.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "gtk/backend.hpp"
#include "gtk/load_failure_view.hpp"
#include "gtk/window_functions.hpp"
#include "gtk/window_handle.hpp"
#include "platform/origin.hpp"
#include "platform/scripts.hpp"
#include "platform/text.hpp"
#include "x11/x11_window.hpp"

namespace platform::gtk {

std::string page_config(const AppSetup& setup, const Admission& admission,
                        const std::string& label) {
  json config = json::parse(setup.page_config_json, nullptr, false);
  if (!config.is_object()) config = json::object();
  config["label"] = label;
  config["calls"] = page_call_limits(admission, label);
  json following = json::object();
  for (const auto& [command, keys] : setup.following_texts) following[command] = keys;
  config["followingTexts"] = std::move(following);
  return config.dump();
}

Owned<WebKitUserContentManager> GtkApp::content_manager_for(const WindowOptions& options) {
  Owned<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  std::string bootstrap(embedded_script("bootstrap.js"));
  const std::string marker = "__DIDI_CONFIG_JSON__";
  auto at = bootstrap.find(marker);
  if (at != std::string::npos)
    bootstrap.replace(at, marker.size(), page_config(setup_, admission_, options.label));
  std::vector<std::string> scripts{bootstrap};
  for (const auto& name : setup_.service_scripts) scripts.emplace_back(embedded_script(name));
  for (const auto& script : options.init_scripts) scripts.push_back(script);
  // Into the top-level document only: a frame stands no higher than the document around it, and
  // none of the program's pages needs the page API in a frame.
  for (const auto& source : scripts) {
    const OwnedUserScript script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(ucm.get(), script.get());
  }
  return ucm;
}

bool is_local_route(const std::string& url) {
  return starts_with(url, "/");
}

// Turns on one of the engine's optional features for the views that use these settings.
void enable_feature(WebKitSettings* settings, const char* identifier) {
  const OwnedFeatureList features(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
}

// The top-left corner (logical pixels) that centres a window of this size on the primary monitor.
std::optional<GdkPoint> centred_on_primary(int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? primary_gdk_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return GdkPoint{area.x + (area.width - width) / 2, area.y + (area.height - height) / 2};
}

// The size asked for, brought within the window's bounds (the upper bound wins a conflict, as it
// does for the toolkit).
static Size bounded_inner_size(const WindowOptions& options) {
  Size size{options.width, options.height};
  if (options.min_size) {
    size.width = std::max(size.width, options.min_size->width);
    size.height = std::max(size.height, options.min_size->height);
  }
  if (options.max_size) {
    size.width = std::min(size.width, options.max_size->width);
    size.height = std::min(size.height, options.max_size->height);
  }
  return size;
}

// The window manager keeps the user's resizing within these; the menu bar, if any, comes on top.
static void limit_size(GtkWindow* window, const WindowOptions& options, int menu_height) {
  GdkGeometry hints{};
  const Size lower = options.min_size.value_or(Size{1, 1});
  hints.min_width = static_cast<int>(lower.width);
  hints.min_height = static_cast<int>(lower.height) + menu_height;
  hints.max_width = static_cast<int>(options.max_size->width);
  hints.max_height = static_cast<int>(options.max_size->height) + menu_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void GtkApp::announce_user_agent(WebKitWebView* view, const std::string& user_agent) {
  const guint64 page = webkit_web_view_get_page_id(view);
  user_agents_[page] = user_agent;
  // Web processes that run already learn it now; new ones get the whole table when they start.
  webkit_web_context_send_message_to_all_extensions(
      context_,
      webkit_user_message_new(kUserAgentMessage, g_variant_new("(ts)", page, user_agent.c_str())));
}

// A view beside the other live windows of their own process, or the first in a new one.
GtkWidget* GtkApp::own_process_view(WebKitUserContentManager* ucm) {
  for (const auto& [label, rec] : windows_)
    if (rec->own_process)
      return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", rec->view,
                                     "user-content-manager", ucm, nullptr));
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                 "user-content-manager", ucm, nullptr));
}

// A hidden window's view gets its size now, while its page draws nothing. Given only when the
// window is first shown, the size reaches the engine's web process as the page starts to draw
// there, and an update of the page that crosses it is taken without the answer the web process
// waits for before it draws again: the window stayed black (or unpainted) for good.
static void allocate_hidden(WindowRec& rec, int width, int height) {
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(rec.box, &minimum, &natural);
  GtkAllocation area{0, 0, std::max(width, minimum.width), std::max(height, minimum.height)};
  gtk_widget_size_allocate(rec.box, &area);
}

bool GtkApp::create_window(const WindowOptions& options) {
  if (windows_.count(options.label)) return false;
  note_step(options.label, "create");
  auto rec = std::make_unique<WindowRec>();
  rec->label = options.label;
  rec->local =
      is_local_route(options.url) || starts_with(options.url, std::string(kLocalOrigin) + "/");
  rec->closable = options.closable;
  rec->keep_above = options.always_on_top;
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
  if (!options.owner.empty()) attach_to_owner(rec.get(), options.owner);

  // The view takes a reference of its own.
  const Owned<WebKitUserContentManager> ucm = content_manager_for(options);
  rec->own_process = rec->local && options.own_process;
  GtkWidget* view;
  if (rec->own_process) {
    view = own_process_view(ucm.get());
  } else if (rec->local && first_local_view_) {
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_local_view_,
                                   "user-content-manager", ucm.get(), nullptr));
  } else {
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                   "user-content-manager", ucm.get(), nullptr));
    if (rec->local) first_local_view_ = WEBKIT_WEB_VIEW(view);
  }
  rec->view = WEBKIT_WEB_VIEW(view);
  // Kept for the whole run (see first_local_view_), beside the window's own.
  if (rec->local && first_local_view_ == rec->view) g_object_ref(first_local_view_);
  WebKitSettings* settings = webkit_web_view_get_settings(rec->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              setup_.page_console_to_stdout);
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
  rec->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(rec->overlay), view);
  gtk_box_pack_end(GTK_BOX(rec->box), rec->overlay, TRUE, TRUE, 0);
  rec->load_failure = options.load_failure;
  gtk_container_add(GTK_CONTAINER(window), rec->box);
  rec->menu = options.menu;
  show_menu_bar(rec.get());
  // The size asked for is the page's; a menu bar comes on top of it.
  int menu_height = 0;
  if (rec->menubar) gtk_widget_get_preferred_height(rec->menubar, nullptr, &menu_height);
  const Size inner = bounded_inner_size(options);
  const int width = static_cast<int>(inner.width);
  const int height = static_cast<int>(inner.height) + menu_height;
  gtk_window_set_default_size(rec->gtk, width, height);
  if (options.max_size) limit_size(rec->gtk, options, menu_height);
  if (options.center) {
    if (auto at = centred_on_primary(width, height)) gtk_window_move(rec->gtk, at->x, at->y);
  } else if (options.x && options.y) {
    gtk_window_move(rec->gtk, static_cast<int>(*options.x), static_cast<int>(*options.y));
  }

  if (rec->local) g_signal_connect(view, "draw", G_CALLBACK(hold_draw_until_loaded), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  // Before the window hands the key to its page.
  if (options.close_on_escape)
    g_signal_connect(window, "key-press-event", G_CALLBACK(close_on_escape), nullptr);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     for (auto& [label, r] : g_app->windows_)
                       if (GTK_WIDGET(r->gtk) == w) GtkWindowHandle::apply_theme_variant(r.get());
                   }),
                   nullptr);

  std::string url =
      rec->local && is_local_route(options.url) ? kLocalOrigin + options.url : options.url;
  if (options.stay_on_origin) rec->confined_origin = serialized_origin_of_url(url);
  WindowRec* raw = rec.get();
  windows_[options.label] = std::move(rec);
  // Hidden windows are realized too, so they exist as X windows (found by role) from the start.
  gtk_widget_realize(window);
  offer_window_functions(*raw);
  gtk_widget_show_all(raw->box);
  if (!options.visible) allocate_hidden(*raw, width, height);
  note_step(options.label, "created");
  if (defer_hidden_loads_ && raw->local && !options.visible) {
    deferred_loads_.emplace_back(raw->view, url);
  } else {
    webkit_web_view_load_uri(raw->view, url.c_str());
  }
  if (options.visible) gtk_widget_show_all(window);
  return true;
}

WindowRec* GtkApp::find_gtk(GtkWidget* window) {
  for (auto& [label, rec] : windows_)
    if (GTK_WIDGET(rec->gtk) == window) return rec.get();
  return nullptr;
}

gboolean GtkApp::close_on_escape(GtkWidget* widget, GdkEventKey* key, gpointer) {
  constexpr auto kModifiers = static_cast<GdkModifierType>(
      GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK);
  if (key->keyval != GDK_KEY_Escape || (key->state & kModifiers)) return FALSE;
  return on_delete(widget, nullptr, nullptr);
}

// The window took the keyboard focus or lost it, to another window of any program or to the
// desktop.
void GtkApp::on_active_changed(GObject* window, GParamSpec*, gpointer) {
  WindowRec* rec = g_app->find_gtk(GTK_WIDGET(window));
  if (!rec) return;
  const bool active = gtk_window_is_active(GTK_WINDOW(window));
  WindowEvent event{active ? WindowEventKind::Focused : WindowEventKind::Blurred, false, nullptr};
  g_app->window_event(rec, event);
}

gboolean GtkApp::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  // What a close does may need the other windows and the program's set-up.
  g_app->finish_start();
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
      g_app->note_step(rec->label, "started");
      g_app->arm_commit_bound(*rec);
      if (rec->navigation) rec->navigation(url);
      if (rec->page_load) rec->page_load(PageLoadEvent::Started, url);
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A new main-frame document: whatever the previous one listened for or made is gone with it.
      ++rec->document;
      g_app->note_step(rec->label, "committed");
      end_commit_bound(*rec);
      if (rec->failure_view) {
        hide_load_failure(*rec);
        if (g_app->setup_.on_load_failure) g_app->setup_.on_load_failure(rec->label, "");
      }
      rec->committed_origin = serialized_origin_of_url(url);
      g_app->bus_.drop_window(rec->label);
      g_app->resources_.drop_window_pages(rec->label);
      break;
    case WEBKIT_LOAD_FINISHED:
      g_app->note_step(rec->label, "finished");
      if (!rec->first_load_finished) {
        rec->first_load_finished = true;
        gtk_widget_queue_draw(GTK_WIDGET(view));
      }
      if (!g_app->deferred_loads_.empty()) g_app->page_finished_loading();
      if (rec->page_load) rec->page_load(PageLoadEvent::Finished, url);
      break;
    default:
      break;
  }
}

// The engine draws a local view (drawn without compositing) from what its web process last sent;
// with nothing sent yet, it asks the web process to draw and blocks the main loop until it has, for
// up to half a second. During the first page's load the web process is still starting, or waits for
// the main loop itself (its documents are served there): measured at start, a redraw of the welcome
// window then blocked the main loop the full half second in most starts. Until the first page has
// loaded, the window shows its own background there instead.
gboolean GtkApp::hold_draw_until_loaded(GtkWidget* view, cairo_t*, gpointer) {
  const WindowRec* rec = g_app->find_view(WEBKIT_WEB_VIEW(view));
  return rec && !rec->first_load_finished;
}

gboolean GtkApp::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                gpointer) {
  WindowRec* rec = g_app->find_view(view);
  if (!rec) return FALSE;
  end_commit_bound(*rec);
  if (!rec->load_failure || !is_unreachable(error)) return FALSE;
  g_app->show_failed_load(*rec, uri ? uri : "");
  return TRUE;  // instead of the engine's error page
}

void GtkApp::show_failed_load(WindowRec& rec, const std::string& failed_url) {
  show_load_failure(rec, failed_url, [label = rec.label](const std::string& url) {
    if (WindowRec* r = g_app->find(label)) webkit_web_view_load_uri(r->view, url.c_str());
  });
  if (setup_.on_load_failure) setup_.on_load_failure(rec.label, rec.failed_url);
}

// A server that takes the connection and never answers would leave the window blank for as long
// as the network library waits (minutes): past the bound, the load is given up as failed.
void GtkApp::arm_commit_bound(WindowRec& rec) {
  start_commit_bound(rec, [label = rec.label] { g_app->commit_overdue(label); });
}

void GtkApp::commit_overdue(const std::string& label) {
  WindowRec* rec = find(label);
  if (!rec || !rec->load_failure) return;
  rec->commit_timer = 0;  // this source ends with this call
  const char* uri = webkit_web_view_get_uri(rec->view);
  const std::string url = uri ? uri : "";
  const auto seconds = std::chrono::duration<double>(rec->load_failure->commit_within).count();
  std::fprintf(stderr, "=> %s: no answer from %s within %g s; the load is stopped\n", label.c_str(),
               url.c_str(), seconds);
  std::fflush(stderr);
  webkit_web_view_stop_loading(rec->view);
  // Stopping may have run the window's handlers; it is looked up again.
  if (WindowRec* still = find(label)) show_failed_load(*still, url);
}

gboolean GtkApp::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    const WindowRec* rec = g_app->find_view(view);
    return rec && refused_off_origin(*rec, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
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
    open_in_browser(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkApp::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // New windows are opened in the default browser by the policy handler; never as a web view.
  return nullptr;
}

}  // namespace platform::gtk
