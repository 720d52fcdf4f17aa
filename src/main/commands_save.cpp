// save_file: the page is answered at once; the dialog and the writing follow.
#include "commands.hpp"
#include "platform/bridge.hpp"
#include "save_file.hpp"

namespace app {

// A text longer than the transport's cap on a call's body cannot have come through it.
CommandResult cmd_save_file(platform::App& app, const tarova::CommandArgs& args) {
  const auto& a = std::get<tarova::SaveFileArgs>(args);
  if (!save_file(app, a.filename, a.data, platform::kMaxCallBody))
    return CommandResult::error("[save_file] the data is larger than a call may carry");
  return CommandResult::value("null");
}

}  // namespace app
