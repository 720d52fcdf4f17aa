/* The floor of two benchmarks: one bare WebKitGTK window showing a page from a folder, with the
 * page API script injected, and nothing of the program's framework.
 *   bare_webview DIST_DIR BOOTSTRAP_JS
 *     start-up: shows the built welcome page; prints "first-command <ms>" when the page's first
 *     command arrives (milliseconds since exec), and writes the page console out, where the page
 *     says when its route is ready.
 *   bare_webview bridge PAGE_DIR BOOTSTRAP_JS
 *     bridge: shows the bridge bench page, answers every ipc: call at once with a fixed reply (no
 *     body read, no parsing, no dispatch), and every message to the script-message handler "bench"
 *     with the same reply text, noting when each arrived; prints one line of JSON and ends:
 *       {"page": <the page's report>, "arrivalsUs": {"floor": [...], "script-message": [...]}} */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char* dist_dir;
static int answered;
static int exit_status;
static GArray* ipc_arrivals;    /* double, ms since exec, of each bridge call */
static GArray* script_arrivals; /* the same for each script message */

/* The page API's limits for the floor's own page, as the program gives its local pages. */
#define FLOOR_CALLS \
  "\"calls\":{\"origins\":{\"app://localhost\":[67108864,201326592]},\"other\":[0,0]}"

/* What the bridge page is told to time here, in the page's config. */
static const char* bridge_config = "{\"label\":\"bench\"," FLOOR_CALLS
                                   ",\"bench\":{\"host\":\"floor\",\"targets\":["
                                   "{\"name\":\"floor\",\"command\":\"bench_echo\"},"
                                   "{\"name\":\"script-message\",\"handler\":\"bench\"}],"
                                   "\"report\":{\"url\":\"ipc://localhost/report\"}}}";

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void finish(WebKitURISchemeRequest* request, const char* data, gsize size, const char* type,
                   const char* origin) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(data, size), size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, type);
  if (origin) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin);
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void serve_file(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* file = g_build_filename(dist_dir, path, NULL);
  gchar* data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file, &data, &size, NULL)) {
    g_free(file);
    file = g_build_filename(dist_dir, "index.html", NULL);
    g_file_get_contents(file, &data, &size, NULL);
  }
  const char* type = g_str_has_suffix(file, ".js")    ? "text/javascript"
                     : g_str_has_suffix(file, ".css") ? "text/css"
                                                      : "text/html";
  finish(request, data ? data : "", data ? size : 0, type, "app://localhost");
  g_free(data);
  g_free(file);
}

static void serve_ipc(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  if (!answered) {
    answered = 1;
    printf("first-command %.1f\n", now_ms());
    fflush(stdout);
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : NULL;
  const char* body = "{\"ok\":true,\"value\":\"auto\"}";
  finish(request, body, strlen(body), "application/json", origin ? origin : "*");
}

static const char* origin_of(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : NULL;
  return origin ? origin : "*";
}

static gboolean quit_loop(gpointer status) {
  exit_status = GPOINTER_TO_INT(status);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void note_arrival(GArray* arrivals) {
  double at = now_ms();
  g_array_append_val(arrivals, at);
}

static void append_arrivals(GString* out, const char* name, GArray* arrivals) {
  g_string_append_printf(out, "\"%s\":[", name);
  for (guint i = 0; i < arrivals->len; ++i) {
    double us = (g_array_index(arrivals, double, i) - g_array_index(arrivals, double, 0)) * 1000.0;
    g_string_append_printf(out, i ? ",%.1f" : "%.1f", us);
  }
  g_string_append_c(out, ']');
}

static void print_report(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  GString* out = g_string_new("{\"page\":");
  char buffer[16384];
  gssize n;
  gsize before = out->len;
  while (stream && (n = g_input_stream_read(stream, buffer, sizeof buffer, NULL, NULL)) > 0)
    g_string_append_len(out, buffer, n);
  if (stream) g_object_unref(stream);
  if (out->len == before) g_string_append(out, "null");
  g_string_append(out, ",\"arrivalsUs\":{");
  append_arrivals(out, "floor", ipc_arrivals);
  g_string_append_c(out, ',');
  append_arrivals(out, "script-message", script_arrivals);
  g_string_append(out, "}}");
  printf("%s\n", out->str);
  fflush(stdout);
  g_string_free(out, TRUE);
}

/* The floor of the command bridge: the reply is ready before the call arrives. */
static const char ipc_reply[] = "{\"ok\":true,\"value\":true}";

static void serve_ipc_at_once(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && strcmp(path, "/report") == 0) {
    print_report(request);
    g_idle_add(quit_loop, GINT_TO_POINTER(0));
  } else {
    note_arrival(ipc_arrivals);
  }
  finish(request, ipc_reply, sizeof ipc_reply - 1, "application/json", origin_of(request));
}

static gboolean echo_script_message(WebKitUserContentManager* ucm, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer unused) {
  (void)ucm;
  (void)unused;
  note_arrival(script_arrivals);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), ipc_reply);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static gboolean page_gave_no_report(gpointer unused) {
  (void)unused;
  fprintf(stderr, "bare_webview: the page sent no report\n");
  return quit_loop(GINT_TO_POINTER(1));
}

int main(int argc, char** argv) {
  int bridge = argc >= 2 && strcmp(argv[1], "bridge") == 0;
  if (bridge) {
    --argc;
    ++argv;
  }
  if (argc < 3) return 2;
  dist_dir = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_web_context_register_uri_scheme(context, "app", serve_file, NULL, NULL);
  webkit_web_context_register_uri_scheme(context, "ipc", bridge ? serve_ipc_at_once : serve_ipc,
                                         NULL, NULL);

  gchar* bootstrap = NULL;
  g_file_get_contents(argv[2], &bootstrap, NULL, NULL);
  GString* script = g_string_new(bootstrap ? bootstrap : "");
  g_string_replace(script, "__DIDI_CONFIG_JSON__",
                   bridge ? bridge_config : "{\"label\":\"welcome\"," FLOOR_CALLS "}", 1);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (bridge) {
    ipc_arrivals = g_array_sized_new(FALSE, FALSE, sizeof(double), 16384);
    script_arrivals = g_array_sized_new(FALSE, FALSE, sizeof(double), 16384);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", NULL);
    g_signal_connect(ucm, "script-message-with-reply-received::bench",
                     G_CALLBACK(echo_script_message), NULL);
  }
  WebKitUserScript* user_script =
      webkit_user_script_new(script->str, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(ucm, user_script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), bridge ? 400 : 790, bridge ? 300 : 407);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  if (bridge) {
    /* As the program's local windows are set: the page's own speed is then the same in both. */
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_timeout_add_seconds(180, page_gave_no_report, NULL);
  } else {
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           bridge ? "app://localhost/index.html" : "app://localhost/welcome");
  gtk_widget_show_all(window);
  gtk_main();
  return exit_status;
}
