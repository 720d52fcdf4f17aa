// The event bus on the backend: sends from any thread, native listeners, and the script deliveries
// to pages and channels.
#include <cstdio>

#include "gtk/backend.hpp"
#include "gtk/glib_handles.hpp"
#include "platform/bounded_json.hpp"
#include "platform/bridge.hpp"
#include "platform/channel.hpp"
#include "platform/scripts.hpp"

namespace platform::gtk {

EmitResult GtkApp::send(std::optional<std::string> target, std::string_view event,
                        const std::string& payload_json) {
  // Decided here, before any queueing, so that the sender learns it from any thread.
  if (payload_json.size() > setup_.max_event_payload) {
    std::fprintf(stderr, "event %.*s refused: payload of %zu bytes over %zu\n",
                 static_cast<int>(event.size()), event.data(), payload_json.size(),
                 setup_.max_event_payload);
    if (setup_.on_event_refused) setup_.on_event_refused(event, payload_json.size());
    return EmitResult::TooLarge;
  }
  if (is_main_thread()) {
    deliver(target, event, payload_json);
  } else {
    run_on_main([this, target = std::move(target), event = std::string(event), payload_json] {
      deliver(target, event, payload_json);
    });
  }
  return EmitResult::Sent;
}

void GtkApp::run_page_script(WebKitWebView* view, std::string_view script, std::string message) {
  // The message's own bytes, with their terminating zero, become the argument: a picture of a
  // few megabytes is neither copied nor checked again. Every message is JSON text made here.
  auto* owned = new std::string(std::move(message));
  GVariant* argument = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      +[](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert_value(&dict, "message", argument);
  ++deliveries_in_flight_;
  webkit_web_view_call_async_javascript_function(
      view, script.data(), static_cast<gssize>(script.size()), g_variant_dict_end(&dict), nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer app) {
        // The outcome is the page's own business; only that it has run matters here.
        GError* error = nullptr;
        const auto value = adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error));
        const OwnedError failure(error);
        --static_cast<GtkApp*>(app)->deliveries_in_flight_;
      },
      this);
}

EventBus::Committed GtkApp::committed_documents() {
  return [this](const std::string& label) {
    WindowRec* rec = find(label);
    return rec ? std::optional(CommittedDocument{rec->document, rec->committed_origin})
               : std::nullopt;
  };
}

void GtkApp::replay_kept(const PageListener& listener) {
  if (auto delivery = bus_.replay(listener, committed_documents()))
    if (WindowRec* rec = find(delivery->label))
      run_page_script(rec->view, embedded_script("deliver_event.js"),
                      std::move(delivery->message_json));
}

void GtkApp::deliver(const std::optional<std::string>& target, std::string_view event,
                     const std::string& payload_json) {
  const std::string_view payload = is_bounded_json(payload_json, setup_.max_event_payload)
                                       ? std::string_view(payload_json)
                                       : "null";
  bus_.remember(target, event, payload);
  SendPlan plan = bus_.plan(target, event, payload, committed_documents());
  // Native listeners first, on this (main) thread, before emit returns.
  for (const auto& handler : plan.native) {
    if (setup_.on_native_event) setup_.on_native_event(event);
    handler(payload_json);
  }
  const std::string_view script = embedded_script("deliver_event.js");
  for (auto& delivery : plan.pages)
    if (WindowRec* rec = find(delivery.label))
      run_page_script(rec->view, script, std::move(delivery.message_json));
}

void GtkApp::send_channel(const Caller& page, std::uint64_t channel_id,
                          const std::string& payload_json) {
  if (payload_json.size() > kMaxEventPayload) return;
  std::string message = channel_message(channel_id, payload_json, page.token);
  run_on_main([this, page, message = std::move(message)]() mutable {
    WindowRec* rec = find(page.label);
    if (!rec || page.document != rec->document) return;
    run_page_script(rec->view, embedded_script("deliver_channel.js"), std::move(message));
  });
}

}  // namespace platform::gtk
