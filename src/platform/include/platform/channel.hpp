#pragma once
// Channels: a page passes `new Channel(handler)` inside a call's arguments, which arrives here as
// {"__channel": id}; the native side answers through it with any number of messages.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The channel id of an argument value of the form {"__channel": id}; nothing for anything else.
std::optional<std::uint64_t> channel_id_of(const nlohmann::json& value);

// The text the page's channel delivery reads: {"id": id, "token": token, "payload": payload},
// where `token` is the calling page's (the page drops a message that is not for it). A payload
// that is not bounded JSON is sent as null; a usable one is copied in as it is.
std::string channel_message(std::uint64_t channel_id, const std::string& payload_json,
                            std::string_view token = {});

}  // namespace platform
