/*
 * Answers pages asking for the app's language code and records the clicks they report.
 */
#include <nlohmann/json.hpp>

#include "main/commands/commands.hpp"
#include "utils/click_log.hpp"
#include "utils/locale.hpp"

namespace app {

CommandResult cmd_get_app_i18n_code(platform::App&, const CommandArgs&) {
  // CommandResult::value takes finished JSON text, so the code goes through dump() to get its
  // quotes.
  return CommandResult::value(
      nlohmann::json(utils::page_language_code(utils::app_i18n_code())).dump());
}

CommandResult cmd_send_log_click(platform::App& app, const CommandArgs& args) {
  utils::emit_log_click(app, "desktop", std::get<SendLogClickArgs>(args).area);
  return CommandResult::value("null");
}

}  // namespace app
