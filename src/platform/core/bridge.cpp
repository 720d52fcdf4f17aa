#include "platform/bridge.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/admission.hpp"

namespace platform {

namespace {

constexpr std::string_view kEventService = "plugin:event|";

std::optional<std::string> string_member(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

bool admit_call(const Admission& admission, const Caller& caller, std::string_view command,
                const nlohmann::json& args) {
  if (command.substr(0, kEventService.size()) != kEventService)
    return admission.command(caller, command);
  // Event-bus calls are decided by what they carry: the event name and, for emit_to, the target.
  const std::string_view action = command.substr(kEventService.size());
  const auto event = string_member(args, "event");
  if (!event) return false;
  if (action == "emit") return admission.emit(caller, *event, nullptr);
  if (action == "emit_to") {
    const auto target = string_member(args, "target");
    return target && admission.emit(caller, *event, &*target);
  }
  if (action == "listen" || action == "unlisten") return admission.listen(caller, *event);
  return false;
}

bool admit_delivery(const Admission& admission, std::string_view label, std::string_view origin,
                    std::string_view event) {
  // A delivery goes into a window's committed top-level document, which is its own top.
  return admission.listen(
      Caller{std::string(label), std::string(origin), 0, {}, std::string(origin)}, event);
}

}  // namespace platform
