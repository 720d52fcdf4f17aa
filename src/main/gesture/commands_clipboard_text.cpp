/*
 * Adapts two page commands to the hand-over functions. Both answer JSON null whatever happened, so
 * a page can't tell from the answer whether any text was sent.
 */
#include "main/commands/commands.hpp"
#include "main/gesture/clipboard_text.hpp"

namespace app {

CommandResult cmd_text_translation_ready(platform::App& app, const CommandArgs&) {
  text_translation_ready(app);
  return CommandResult::value("null");
}

CommandResult cmd_mini_mode_off(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<MiniModeOffArgs>(args);
  mini_mode_off(app, a.url, a.text);
  return CommandResult::value("null");
}

}  // namespace app
