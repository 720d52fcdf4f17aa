#include "platform/channel.hpp"

namespace platform {

std::optional<std::uint64_t> channel_id_of(const nlohmann::json& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto it = value.find("__channel");
  if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string channel_message(std::uint64_t channel_id, const std::string& payload_json) {
  nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = nullptr;
  return nlohmann::json{{"id", channel_id}, {"payload", std::move(payload)}}.dump();
}

}  // namespace platform
