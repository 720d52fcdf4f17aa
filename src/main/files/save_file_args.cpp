#include "main/files/save_file_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {

Decoded<SaveFileArgs> decode_save_file(const CallArgs& call) {
  arg_readers::ArgReader r(command_name(Command::kSaveFile), call);
  SaveFileArgs a;
  if (r.text("filename", a.filename) && r.text("data", a.data)) return a;
  return r.error();
}

}  // namespace app
