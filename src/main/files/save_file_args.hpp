#pragma once
// The arguments of the save_file command, and their decoding.
#include <string>
#include <string_view>

#include "main/commands/call_args.hpp"
#include "platform/pending_text.hpp"

namespace app {

// The key of the file's Base64 text, which a page may send after the call (a long one does).
inline constexpr std::string_view kSaveFileDataKey = "data";

struct SaveFileArgs {
  std::string filename;
  // Here already when it came inside the call.
  platform::PendingTextPtr data;
};

Decoded<SaveFileArgs> decode_save_file(const CallArgs& call);

}  // namespace app
