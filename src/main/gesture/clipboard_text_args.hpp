#pragma once
// The arguments of the mini window's hand-over of its text to the main window, and their decoding.
#include <string>

#include "main/commands/call_args.hpp"

namespace app {

struct MiniModeOffArgs {
  std::string url;
  std::string text;
};

Decoded<MiniModeOffArgs> decode_mini_mode_off(const CallArgs& call);

}  // namespace app
