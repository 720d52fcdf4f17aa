#pragma once
// The event bus's addressing, apart from any display: who listens, and what one send reaches.
//
// A send to all reaches every page listener of the name, in every window, and every native
// listener of the name. A send to a window label reaches, in every window, the page listeners of
// the name registered for any target or for that label, and never the native listeners (they
// listen for the application, not for a window).
//
// A page listener belongs to the document that registered it: it receives events only while that
// document is the window's committed one, and only what admission lets the committed document's
// origin receive.
//
// Nothing is queued for later listeners, except for the kept events that the program names: the
// bus keeps the last payload sent to such a window under such an event, and a page of that window
// that starts listening for it gets it at once. A dialog whose page listens only after its data
// was sent would otherwise be shown empty.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/runtime.hpp"

namespace platform {

struct PageListener {
  std::string event;
  Caller page;  // label, origin, document and token of the registering page
  std::uint64_t id = 0;
  std::optional<std::string> target;  // none: any target
};

// A window's committed main-frame document, as the engine last reported it.
struct CommittedDocument {
  std::uint64_t document = 0;
  std::string origin;
};

// One script delivery to one window: the ids of one page's listeners and the message it reads.
struct PageDelivery {
  std::string label;
  std::string message_json;
};

struct SendPlan {
  std::vector<EventHandler> native;
  std::vector<PageDelivery> pages;
};

// The text the page API reads for an event: {"event","token","ids","payload"}. `payload_json`
// must already be bounded JSON; it is copied in, never parsed and written again.
std::string event_message(std::string_view event, std::string_view token,
                          const std::vector<std::uint64_t>& ids, std::string_view payload_json);

class EventBus {
 public:
  using Admit =
      std::function<bool(std::string_view label, std::string_view origin, std::string_view event)>;
  using Committed = std::function<std::optional<CommittedDocument>(const std::string& label)>;

  explicit EventBus(Admit admit) : admit_(std::move(admit)) {}

  ListenerId listen_native(std::string_view event, EventHandler handler);
  void unlisten_native(ListenerId id);

  // Sends to these windows under these events are kept for their later listeners.
  void keep_last(const std::vector<KeptEvent>& kept);
  // Keeps the payload of a send to `target` when that window's event is a kept one.
  void remember(const std::optional<std::string>& target, std::string_view event,
                std::string_view payload_json);
  // What a listener just added is to get at once: the kept payload of its window's event, when
  // one was sent and the listener's document may receive it now.
  std::optional<PageDelivery> replay(const PageListener& listener,
                                     const Committed& committed) const;

  void add_page_listener(PageListener listener);
  // Only the page (window, origin and document) that registered it may remove it.
  void remove_page_listener(const Caller& page, std::uint64_t id);
  // The window's document changed or the window went: its listeners go with it.
  void drop_window(std::string_view label);

  // What one send reaches. `target`: none for a send to all. `payload_json` bounded JSON.
  SendPlan plan(const std::optional<std::string>& target, std::string_view event,
                std::string_view payload_json, const Committed& committed) const;

  const std::vector<PageListener>& page_listeners() const { return page_listeners_; }

 private:
  struct NativeListener {
    ListenerId id;
    std::string event;
    EventHandler handler;
  };
  bool may_receive(const PageListener& listener, const Committed& committed) const;

  Admit admit_;
  // By window label and event; nothing until the first send.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>, std::less<>> kept_;
  std::vector<NativeListener> native_;
  std::vector<PageListener> page_listeners_;
  ListenerId next_native_ = 0;
};

}  // namespace platform
