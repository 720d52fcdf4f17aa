/*
 * Keeps the lists of native and page listeners and works out what a send reaches, without
 * delivering anything itself. plan returns the native handlers to call and one ready message per
 * listening page; remember and replay serve the kept events, which must first be named through
 * keep_last. Whether a page may receive is decided at the time of the send or replay, from the
 * committed document the caller's callback reports and the admission callback. The class takes no
 * lock of its own.
 */
#include "platform/core/event_bus.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace platform {

std::string event_message(std::string_view event, std::string_view token,
                          const std::vector<std::uint64_t>& ids, std::string_view payload_json) {
  std::string text = "{\"event\":";
  text += nlohmann::json(std::string(event)).dump();
  text += ",\"token\":";
  // Bytes in the token that are not valid UTF-8 are replaced, where a plain dump would throw.
  text += nlohmann::json(std::string(token))
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += ",\"ids\":[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(ids[i]);
  }
  text += "],\"payload\":";
  text += payload_json;
  text += '}';
  return text;
}

ListenerId EventBus::listen_native(std::string_view event, EventHandler handler) {
  // Counting up before use makes the first id 1, and ids are not reused after a listener is
  // removed.
  const ListenerId id = ++next_native_;
  native_.push_back({id, std::string(event), std::move(handler)});
  return id;
}

void EventBus::unlisten_native(ListenerId id) {
  std::erase_if(native_, [id](const NativeListener& l) { return l.id == id; });
}

void EventBus::keep_last(const std::vector<KeptEvent>& kept) {
  // try_emplace leaves an entry that exists alone, so naming an event again does not lose its kept
  // payload.
  for (const auto& k : kept) kept_.try_emplace({k.label, k.event});
}

void EventBus::remember(const std::optional<std::string>& target, std::string_view event,
                        std::string_view payload_json) {
  if (!target) return;
  const auto it = kept_.find(std::make_pair(*target, std::string(event)));
  // Only entries made by keep_last are written, and each send overwrites the last, so one payload
  // at most is held per window and event.
  if (it != kept_.end()) it->second = std::string(payload_json);
}

bool EventBus::may_receive(const PageListener& l, const Committed& committed) const {
  const auto doc = committed(l.page.label);
  return doc && doc->document == l.page.document && doc->origin == l.page.origin &&
         admit_(l.page.label, doc->origin, l.event);
}

std::optional<PageDelivery> EventBus::replay(const PageListener& l,
                                             const Committed& committed) const {
  // Kept payloads come from sends to this window's label, so a listener registered for another
  // target must not get one.
  if (l.target && *l.target != l.page.label) return std::nullopt;
  const auto it = kept_.find(std::make_pair(l.page.label, l.event));
  if (it == kept_.end() || !it->second || !may_receive(l, committed)) return std::nullopt;
  return PageDelivery{l.page.label, event_message(l.event, l.page.token, {l.id}, *it->second)};
}

void EventBus::add_page_listener(PageListener listener) {
  page_listeners_.push_back(std::move(listener));
}

void EventBus::remove_page_listener(const Caller& page, std::uint64_t id) {
  // The id alone is not enough: label, origin, document and token must all match, or the call
  // removes nothing.
  std::erase_if(page_listeners_, [&](const PageListener& l) {
    return l.id == id && l.page.label == page.label && l.page.origin == page.origin &&
           l.page.document == page.document && l.page.token == page.token;
  });
}

void EventBus::drop_window(std::string_view label) {
  std::erase_if(page_listeners_, [&](const PageListener& l) { return l.page.label == label; });
}

SendPlan EventBus::plan(const std::optional<std::string>& target, std::string_view event,
                        std::string_view payload_json, const Committed& committed) const {
  SendPlan plan;
  if (!target)
    for (const auto& l : native_)
      if (l.event == event) plan.native.push_back(l.handler);

  // Listeners grouped by window, then by the page (token) that registered them, in order.
  std::map<std::pair<std::string, std::string>, std::vector<std::uint64_t>> ids;
  std::vector<std::pair<std::string, std::string>> order;
  // Each window's document is looked up once per send, so all its listeners are judged against the
  // same answer.
  std::map<std::string, std::optional<CommittedDocument>> documents;
  for (const auto& l : page_listeners_) {
    if (l.event != event) continue;
    // A listener is skipped only when both sides name a target and they differ; a send to all also
    // reaches listeners that have one.
    if (target && l.target && *l.target != *target) continue;
    auto known = documents.find(l.page.label);
    if (known == documents.end())
      known = documents.emplace(l.page.label, committed(l.page.label)).first;
    const auto& doc = known->second;
    if (!doc || doc->document != l.page.document || doc->origin != l.page.origin) continue;
    if (!admit_(l.page.label, doc->origin, event)) continue;
    auto key = std::make_pair(l.page.label, l.page.token);
    auto& list = ids[key];
    // An empty list means the page is new in this send. Listeners 1 of page A, 2 of page B and 3
    // of page A give two deliveries: A with ids 1 and 3, then B with 2.
    if (list.empty()) order.push_back(key);
    list.push_back(l.id);
  }
  for (const auto& key : order)
    plan.pages.push_back({key.first, event_message(event, key.second, ids[key], payload_json)});
  return plan;
}

}  // namespace platform
