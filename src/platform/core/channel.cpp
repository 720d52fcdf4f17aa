/*
 * Reads a channel's id out of a page's value, and writes the JSON text that carries one payload to
 * that channel.
 */
#include "platform/channel.hpp"

#include "platform/bounded_json.hpp"
#include "platform/bridge.hpp"

namespace platform {

std::optional<std::uint64_t> channel_id_of(const nlohmann::json& value) {
  // A second member makes the object ordinary data: {"__channel":7} gives 7, {"__channel":-7}
  // gives nothing.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto it = value.find("__channel");
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string channel_message(std::uint64_t channel_id, const std::string& payload_json,
                            std::string_view token) {
  // The payload is pasted in as text, so one that fails the check becomes null and the message
  // stays valid JSON.
  const bool usable = is_bounded_json(payload_json, kMaxEventPayload);
  std::string text = "{\"id\":" + std::to_string(channel_id) + ",\"token\":";
  text += nlohmann::json(std::string(token))
              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += ",\"payload\":";
  text += usable ? std::string_view(payload_json) : std::string_view("null");
  text += '}';
  return text;
}

}  // namespace platform
