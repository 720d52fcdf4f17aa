/* The floor for the start-up benchmark: one bare WebKitGTK window showing the built welcome page
 * from a folder, with the page API script injected so the page sends its first command.
 *   bare_webview DIST_DIR BOOTSTRAP_JS
 * Prints "first-command <ms>" when the first command arrives (milliseconds since exec). */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static const char* dist_dir;
static int answered;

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

int main(int argc, char** argv) {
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
  webkit_web_context_register_uri_scheme(context, "ipc", serve_ipc, NULL, NULL);

  gchar* bootstrap = NULL;
  g_file_get_contents(argv[2], &bootstrap, NULL, NULL);
  GString* script = g_string_new(bootstrap ? bootstrap : "");
  g_string_replace(script, "__DIDI_CONFIG_JSON__", "{\"label\":\"welcome\"}", 1);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* user_script =
      webkit_user_script_new(script->str, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(ucm, user_script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 790, 407);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/welcome");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
