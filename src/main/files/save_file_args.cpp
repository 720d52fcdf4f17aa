/*
 * Decodes save_file's name and data, where the data may still be arriving.
 */
#include "main/files/save_file_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {

Decoded<SaveFileArgs> decode_save_file(const CallArgs& call) {
  arg_readers::ArgReader r(command_name(Command::kSaveFile), call);
  SaveFileArgs a;
  if (!r.text("filename", a.filename)) return r.error();
  // A text sent apart from the call is taken first; one inside it is wrapped as ready, so
  // save_file handles both alike.
  if ((a.data = call.pending_text(kSaveFileDataKey))) return a;
  std::string data;
  if (!r.text(kSaveFileDataKey, data)) return r.error();
  a.data = platform::PendingText::ready(std::move(data));
  return a;
}

}  // namespace app
