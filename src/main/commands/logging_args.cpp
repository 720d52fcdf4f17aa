/*
 * Decodes the click-log call, whose one argument is the text "area"; a failed read returns the
 * reader's error instead.
 */
#include "main/commands/logging_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {

Decoded<SendLogClickArgs> decode_send_log_click(const CallArgs& call) {
  arg_readers::ArgReader r(command_name(Command::kSendLogClick), call);
  SendLogClickArgs a;
  if (r.text("area", a.area)) return a;
  return r.error();
}

}  // namespace app
