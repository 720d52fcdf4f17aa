// The calls of the pages' resources by service, and the table of what each page holds.
#include "platform/core/resources.hpp"

#include <algorithm>
#include <iterator>

#include "platform/bounded_json.hpp"
#include "platform/core/resource_parts.hpp"

namespace platform::resources {

// Receives the pages' calls for four services and keeps the table of resources they work on.
// handle turns an invocation into an Owner and a command, call parses the arguments and picks the
// service, and the answer goes back as JSON text. add, find and close work on the table by rid and
// owner, drop clears out what a window's pages made, and refresh brings the shown menus and trays
// in line with the records.
bool PageResources::serves(std::string_view service) {
  return service == "image" || service == "menu" || service == "tray" || service == "resources";
}

void PageResources::handle(const InvocationPtr& invocation, std::string_view service,
                           std::string_view command) {
  const Caller& caller = invocation->caller();
  // The owner comes from the invocation and not from the arguments, so a page cannot act as
  // another one by what it sends.
  const Owner owner{caller.label, caller.origin, caller.document, caller.token};
  Answer answer = call(owner, service, command, invocation->args_json());
  if (auto* refusal = std::get_if<Refusal>(&answer)) {
    // The replace handler swaps invalid UTF-8 for a replacement character; the strict default
    // would throw here and leave the call unanswered.
    invocation->reject(json(refusal->message).dump(-1, ' ', false, json::error_handler_t::replace));
    return;
  }
  invocation->resolve(std::get<json>(answer).dump(-1, ' ', false, json::error_handler_t::replace));
}

Answer PageResources::call(const Owner& caller, std::string_view service, std::string_view command,
                           const std::string& args_json) {
  const json args = platform::parse_page_json(args_json);
  const Call call{caller, command, args};
  if (!args.is_object()) return call.invalid("the arguments must be an object");
  try {
    if (service == "image") return image_call(call);
    if (service == "menu") return menu_call(call);
    if (service == "tray") return tray_call(call);
    if (service == "resources" && command == "close") return close(call);
  } catch (const json::exception&) {
    // Every value is checked before it is read; this only keeps a missed case from ending the
    // program.
    return call.invalid("a value has the wrong form");
  }
  return Refusal{"command plugin:" + std::string(service) + "|" + std::string(command) +
                 " not found"};
}

// --- the table -------------------------------------------------------------------------------

std::variant<Rid, Refusal> PageResources::add(const Owner& owner, Value value, std::size_t count) {
  // Counted by label alone, so pages of different origins in one window share the limit. With 4095
  // held, one more fits; with 4096 it is refused. A `count` above 1 tests room for several, though
  // only one value is added here.
  const auto held = std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
    return entry.second.owner.label == owner.label;
  });
  if (static_cast<std::size_t>(held) + count > kMaxResourcesPerWindow)
    return Refusal{"window " + owner.label + " holds too many resources (at most " +
                   std::to_string(kMaxResourcesPerWindow) + ")"};
  // The first rid is 1, and numbers are not used again after a close, so an old rid cannot reach a
  // newer resource.
  const Rid rid = ++next_rid_;
  entries_.emplace(rid, Entry{owner, std::move(value)});
  return rid;
}

PageResources::Entry* PageResources::find(const Owner& owner, Rid rid) {
  auto it = entries_.find(rid);
  // Another owner's resource looks the same as one that does not exist.
  if (it == entries_.end() || it->second.owner != owner) return nullptr;
  return &it->second;
}

Answer PageResources::close(const Call& call) {
  const json* rid = field(call.args, "rid");
  if (!rid || !rid->is_number_unsigned()) return call.invalid("`rid` must be a resource id");
  // The erase below goes by rid alone, so ownership has to be settled here.
  if (!find(call.owner, rid->get<Rid>()))
    return call.invalid("resource " + std::to_string(rid->get<Rid>()) + " not found");
  entries_.erase(rid->get<Rid>());
  return json(nullptr);
}

void PageResources::drop(const std::string& label, bool gone) {
  // Entries still shown somewhere go dead, so a click on one reaches no later page.
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    auto node = it->second.lock();
    if (node && node->owner.label == label) node->alive = false;
    // Entries that no one holds any more are cleared out in the same pass, whichever window they
    // came from.
    it = !node || !node->alive ? nodes_.erase(it) : std::next(it);
  }
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.owner.label == label; });
  for (auto it = window_menus_.begin(); it != window_menus_.end();) {
    const bool on_gone_window = gone && it->first == label;
    // A menu goes if its maker's window is `label` or if it is shown on a window that is gone. If
    // a page of window A set a menu on window B, dropping A gives B its own menu back.
    if (it->second.owner.label != label && !on_gone_window) {
      ++it;
      continue;
    }
    if (!on_gone_window) host_.show_page_menu(it->first, std::nullopt);
    it = window_menus_.erase(it);
  }
}

// Can be called after any change: each look is built anew and compared with the last one sent, so
// the host and the views hear only of differences.
void PageResources::refresh() {
  for (auto& [label, shown] : window_menus_) {
    Menu menu = shown_menu(*shown.menu);
    if (shown.shown == menu) continue;
    shown.shown = menu;
    host_.show_page_menu(label, menu);
  }
  for (auto& [rid, entry] : entries_) {
    auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&entry.value);
    if (!tray || !(*tray)->view) continue;
    TrayRecord& t = **tray;
    TrayLook look{t.icon,
                  t.tooltip,
                  t.title,
                  t.visible,
                  t.menu_on_left_click,
                  t.menu ? std::optional<Menu>(shown_menu(*t.menu)) : std::nullopt};
    if (t.shown == look) continue;
    t.shown = look;
    t.view->show(look);
  }
}

}  // namespace platform::resources
