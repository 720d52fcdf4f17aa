#pragma once
// The arguments of the save_file command, and their decoding.
#include <string>

#include "main/commands/call_args.hpp"

namespace app {

struct SaveFileArgs {
  std::string filename;
  std::string data;
};

Decoded<SaveFileArgs> decode_save_file(const CallArgs& call);

}  // namespace app
