#pragma once
// The arguments of the click-log command, and their decoding.
#include <string>

#include "main/commands/call_args.hpp"

namespace app {

struct SendLogClickArgs {
  std::string area;
};

Decoded<SendLogClickArgs> decode_send_log_click(const CallArgs& call);

}  // namespace app
