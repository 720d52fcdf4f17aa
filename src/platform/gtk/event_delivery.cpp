// The event bus on the backend: sends from any thread, native listeners, and the script deliveries
// to pages and channels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "gtk/backend.hpp"
#include "gtk/first_picture.hpp"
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

void GtkApp::emit_to_then(std::string_view label, std::string_view event,
                          const std::string& payload_json, std::chrono::milliseconds within,
                          std::function<void()> then) {
  auto work = [this, label = std::string(label), event = std::string(event), payload_json, within,
               then = std::move(then)]() mutable {
    DeliveryWaiter waiter{++next_waiter_, label, event, watched_deliveries_, 0, std::move(then)};
    const std::uint64_t id = waiter.id;
    waiter.timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(within.count()),
        [](gpointer data) -> gboolean {
          const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
          for (auto& w : g_app->delivery_waiters_)
            if (w.id == id) w.timer = 0;  // this source ends with this call
          g_app->release_waiter(id);
          return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)), nullptr);
    delivery_waiters_.push_back(std::move(waiter));
    deliver(label, event, payload_json);
  };
  // In order with the sends of the same thread, which are queued the same way.
  if (is_main_thread())
    work();
  else
    run_on_main(std::move(work));
}

std::function<void()> GtkApp::watch_delivery(const std::string& label, std::string_view event) {
  const bool awaited =
      std::any_of(delivery_waiters_.begin(), delivery_waiters_.end(),
                  [&](const auto& w) { return w.label == label && w.event == event; });
  if (!awaited) return {};
  return [this, label, event = std::string(event), number = ++watched_deliveries_] {
    delivery_ran(label, event, number);
  };
}

void GtkApp::delivery_ran(const std::string& label, const std::string& event,
                          std::uint64_t number) {
  std::vector<std::uint64_t> released;
  for (const auto& w : delivery_waiters_)
    if (w.label == label && w.event == event && number > w.after) released.push_back(w.id);
  for (const auto id : released) release_waiter(id, true);
}

void GtkApp::release_waiter(std::uint64_t id, bool taken) {
  const auto it = std::find_if(delivery_waiters_.begin(), delivery_waiters_.end(),
                               [id](const auto& w) { return w.id == id; });
  if (it == delivery_waiters_.end()) return;
  if (it->timer) g_source_remove(it->timer);
  // Off the list before it runs: what it does may send and wait again.
  auto then = std::move(it->then);
  const std::string label = it->label;
  delivery_waiters_.erase(it);
  // A hidden window's page that has taken the data is pictured as it is now: its window shows
  // that picture until the engine, which draws nothing while the window is hidden, has drawn it.
  WindowRec* rec = taken ? find(label) : nullptr;
  if (rec && !gtk_widget_get_visible(GTK_WIDGET(rec->gtk)))
    take_first_picture(rec->view, std::move(then));
  else if (then)
    then();
}

void GtkApp::run_page_script(WebKitWebView* view, std::string_view script, std::string message,
                             std::function<void()> ran) {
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
  auto* after = ran ? new std::function<void()>(std::move(ran)) : nullptr;
  webkit_web_view_call_async_javascript_function(
      view, script.data(), static_cast<gssize>(script.size()), g_variant_dict_end(&dict), nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The outcome is the page's own business; only that it has run matters here.
        GError* error = nullptr;
        const auto value = adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error));
        const OwnedError failure(error);
        --g_app->deliveries_in_flight_;
        const std::unique_ptr<std::function<void()>> then(
            static_cast<std::function<void()>*>(data));
        if (then) (*then)();
      },
      after);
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
                      std::move(delivery->message_json),
                      watch_delivery(delivery->label, listener.event));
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
      run_page_script(rec->view, script, std::move(delivery.message_json),
                      watch_delivery(delivery.label, event));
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
