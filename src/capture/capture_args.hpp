#pragma once
// The arguments of the capture command, and their decoding.
#include <cstdint>
#include <string>
#include <string_view>

#include "main/commands/call_args.hpp"

namespace app {

struct Area {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

// The record read from the value of `key` in the call: an object by key, or an array by
// position. The refusal names the key and the command.
Decoded<Area> area_command_arg(std::string_view command, std::string_view key,
                               const CallArgs& call);

struct CaptureArgs {
  Area area;
  std::string monitor;
};

Decoded<CaptureArgs> decode_capture(const CallArgs& call);

}  // namespace app
