/*
 * Decodes the mini window's hand-over call: `url` is read before `text`, and the first failed read
 * ends decoding with the reader's error.
 */
#include "main/gesture/clipboard_text_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {

Decoded<MiniModeOffArgs> decode_mini_mode_off(const CallArgs& call) {
  arg_readers::ArgReader r(command_name(Command::kMiniModeOff), call);
  MiniModeOffArgs a;
  if (r.text("url", a.url) && r.text("text", a.text)) return a;
  return r.error();
}

}  // namespace app
