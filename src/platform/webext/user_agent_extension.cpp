// Loaded by every web process of the program. It gives the pages of a window the user agent that
// the window was built with: on every request as the User-Agent header, and in every frame as
// navigator.userAgent. The engine's own user-agent setting refuses texts with commas, which the
// service's user agent has, and it is per process, while the text differs per window.
//
// It is also the gate of the command transport in the page's own process. The engine copies a
// request's whole body to the program before the program can refuse it, so a frame that may call
// nothing could still flood it with bodies. Only the page API sends calls: it lives in the
// top-level document, refuses a call over its document's limits itself, and is handed this page's
// call key before any script of the document runs (the global property below, which it takes
// away). A request to the transport without that key is cancelled here, its body unsent.
//
// Which page gets which text comes from the UI process: the whole table when the process starts
// (the initialization data, a{ts} of page id to text) and each change as a message
// "tarova.user-agent" with (ts); an empty text removes the page. Pages not in the table are left
// as the engine makes them.
#include <gmodule.h>
#include <sys/random.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/glib_owned.hpp"

namespace {

using platform::glib::Owned;

constexpr const char* kUserAgentMessage = "tarova.user-agent";
constexpr const char* kCallKeyProperty = "__didiCallKey";
constexpr const char* kTransportUrl = "ipc://localhost/?k=";

// The web process's main thread is the only one that touches this.
std::map<guint64, std::string>& user_agents() {
  static std::map<guint64, std::string> table;
  return table;
}

void set_user_agent(guint64 page, const char* text) {
  if (!text || !*text)
    user_agents().erase(page);
  else
    user_agents()[page] = text;
}

const std::string* user_agent_of(WebKitWebPage* page) {
  auto it = user_agents().find(webkit_web_page_get_id(page));
  return it == user_agents().end() ? nullptr : &it->second;
}

// 128 random bits in hex; empty if the system gives none, which leaves the page no calls.
std::string random_key() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : bytes) {
    key += kHex[byte >> 4];
    key += kHex[byte & 0xF];
  }
  return key;
}

// One key per page, for all its documents: a document brought back from the back-forward cache
// calls with the key it was given. The web process's main thread is the only one that touches it.
const std::string& call_key_of(WebKitWebPage* page) {
  static std::map<guint64, std::string> keys;
  std::string& key = keys[webkit_web_page_get_id(page)];
  if (key.empty()) key = random_key();
  return key;
}

bool is_transport_request(const char* uri) {
  return g_ascii_strncasecmp(uri, "ipc:", 4) == 0;
}

bool carries_call_key(WebKitWebPage* page, const char* uri) {
  const std::string& key = call_key_of(page);
  return !key.empty() && std::string_view(uri) == kTransportUrl + key;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  // Cancelled: the body never leaves this process.
  if (uri && is_transport_request(uri) && !carries_call_key(page, uri)) return TRUE;
  const std::string* agent = user_agent_of(page);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (agent && headers) soup_message_headers_replace(headers, "User-Agent", agent->c_str());
  return FALSE;  // the request goes on
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

// The top-level document's page API takes the key (and deletes the property) before the
// document's own scripts run; a frame gets none.
void hand_call_key(JSCContext* context, JSCValue* global, WebKitWebPage* page) {
  const std::string& key = call_key_of(page);
  if (key.empty()) return;
  const Owned<JSCValue> text(jsc_value_new_string(context, key.c_str()));
  jsc_value_object_define_property_data(global, kCallKeyProperty, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        text.get());
}

// Before any script of the frame runs: an own property of this navigator hides the engine's.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  const std::string* agent = user_agent_of(page);
  const bool top = webkit_frame_is_main_frame(frame);
  if (!agent && !top) return;
  const Owned<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  const Owned<JSCValue> global(jsc_context_get_global_object(context.get()));
  if (top) hand_call_key(context.get(), global.get(), page);
  if (!agent) return;
  const Owned<JSCValue> navigator(jsc_value_object_get_property(global.get(), "navigator"));
  if (jsc_value_is_object(navigator.get())) {
    const Owned<JSCValue> text(jsc_value_new_string(context.get(), agent->c_str()));
    jsc_value_object_define_property_data(navigator.get(), "userAgent",
                                          JSC_VALUE_PROPERTY_ENUMERABLE, text.get());
  }
}

gboolean on_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kUserAgentMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ts)"))) {
    guint64 page = 0;
    const char* text = nullptr;
    g_variant_get(parameters, "(t&s)", &page, &text);
    set_user_agent(page, text);
  }
  return TRUE;
}

void read_table(GVariant* data) {
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("a{ts}"))) return;
  GVariantIter iter;
  g_variant_iter_init(&iter, data);
  guint64 page = 0;
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "{t&s}", &page, &text)) set_user_agent(page, text);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* data) {
  read_table(data);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
