// save_file: the page is answered at once; the dialog and the writing follow.
#include "main/commands/commands.hpp"
#include "main/files/save_file.hpp"

namespace app {

// The transport's cap on a call's body bounds the text.
CommandResult cmd_save_file(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<SaveFileArgs>(args);
  save_file(app, a.filename, a.data);
  return CommandResult::value("null");
}

}  // namespace app
