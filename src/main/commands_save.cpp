// save_file: the page is answered at once; the dialog and the writing follow.
#include "commands.hpp"
#include "save_file.hpp"

namespace app {

namespace {
// The command transport's cap on a call's body (platform::kMaxCallBody once the transport has
// it): a text longer than that cannot have come through it.
constexpr std::size_t kCallBodyCap = std::size_t{64} << 20;
}  // namespace

CommandResult cmd_save_file(platform::App& app, const tarova::CommandArgs& args) {
  const auto& a = std::get<tarova::SaveFileArgs>(args);
  if (!save_file(app, a.filename, a.data, kCallBodyCap))
    return CommandResult::error("[save_file] the data is larger than a call may carry");
  return CommandResult::value("null");
}

}  // namespace app
