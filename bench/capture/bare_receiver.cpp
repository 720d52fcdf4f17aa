// The bare receiver: GTK and WebKit called directly, as a program with one web view would.
#include "bare_receiver.hpp"

#include <memory>
#include <utility>

namespace bench {
namespace {

constexpr char kPage[] = "<!doctype html><html><body style=\"margin:0\">bare</body></html>";
// A function body, not a whole script; `message` is the key that deliver() puts in its arguments.
// The length counts UTF-16 units, which equals the byte count only for ASCII text such as a data
// URL.
constexpr char kReceive[] = "return message.length;";

struct Pending {
  std::function<void(long)> received;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the Pending that deliver() allocated, so it is freed on each path out.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  // Stays 0 when the call fails, so an empty text and a failure look the same to the callback.
  long length = 0;
  if (value) {
    length = jsc_value_to_int32(value);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  pending->received(length);
}

}  // namespace

BareReceiver::BareReceiver(int x, int y, std::function<void()> ready) : ready_(std::move(ready)) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  gtk_window_move(GTK_WINDOW(window), x, y);
  WebKitWebContext* context = webkit_web_context_new();
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  // The view holds its own reference to the context, which therefore lives on after this one is
  // dropped.
  g_object_unref(context);
  // As the program's local pages have it.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  // Connected before the load starts, so that its end cannot be missed.
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
  webkit_web_view_load_html(view_, kPage, "bare://receiver/");
  gtk_widget_show_all(window);
}

void BareReceiver::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<BareReceiver*>(self);
  // The exchange empties ready_ before calling it, so a later load does not run it again.
  if (event == WEBKIT_LOAD_FINISHED && me->ready_) std::exchange(me->ready_, nullptr)();
}

void BareReceiver::deliver(std::string text, std::function<void(long)> received) {
  // The text's own bytes (with their terminating zero) become the argument: no copy, no check.
  auto* owned = new std::string(std::move(text));
  // The size includes the terminating zero, so "abc" is passed as 4 bytes. TRUE makes GLib skip
  // validation: the text must already be UTF-8 with no zero byte inside. The string is on the heap
  // because the variant outlives this call; its release function deletes it with the last
  // reference.
  GVariant* message = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // The dictionary takes over the new variant's floating reference, so nothing is released here.
  g_variant_dict_insert_value(&dict, "message", message);
  // The -1 says the body is zero-terminated, and the null world name runs it in the page's main
  // world. The call returns at once; on_answer later receives the result and the Pending.
  webkit_web_view_call_async_javascript_function(view_, kReceive, -1, g_variant_dict_end(&dict),
                                                 nullptr, nullptr, nullptr, on_answer,
                                                 new Pending{std::move(received)});
}

}  // namespace bench
