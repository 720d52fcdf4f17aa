/*
 * Takes a page's call from its name to its answer: invoke_handler looks the name up, decodes the
 * arguments, runs the function from the table and settles the invocation with the result. Refusals
 * and errors travel as JSON strings, like any other answer.
 */
#include "main/commands/dispatcher.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "capture/capture.hpp"
#include "main/commands/command_names.hpp"
#include "main/commands/commands.hpp"
#include "main/files/save_file_args.hpp"

namespace app {

// dump() adds quotes and escapes, so json holds valid JSON on failure too; it throws if the text
// is not UTF-8.
CommandResult CommandResult::error(const std::string& text) {
  return {false, nlohmann::json(text).dump()};
}

// The enum value is the row number. All rows share one type, so two swapped rows would compile and
// run the wrong command.
CommandFunction command_function(Command command) {
  // One row per command, in the dispatcher's table order.
  static constexpr std::array<CommandFunction, kCommandNames.size()> table = {
      cmd_update_theme,
      cmd_capture_close,
      cmd_screen_capture,
      cmd_show_main,
      cmd_main_create,
      cmd_is_logged_in,
      cmd_website_translation_create,
      cmd_website_translation_resize,
      cmd_website_translation_reload,
      cmd_website_translation_destroy,
      cmd_website_translation_translate,
      cmd_error_open,
      cmd_gnb_account_open,
      cmd_website_translation_language_open,
      cmd_website_translation_language_select,
      cmd_capture,
      cmd_terminate,
      cmd_background,
      cmd_info_close,
      cmd_browser_open,
      cmd_send_log_click,
      cmd_get_app_i18n_code,
      cmd_update_history_open,
      cmd_listen_update_event,
      cmd_save_file,
      cmd_window_open,
      cmd_license_open,
      cmd_mini_mode_off,
      cmd_text_translation_ready,
      cmd_get_update_server,
      cmd_check_valid_installed,
      cmd_security_accessibility_open,
      cmd_security_screen_recording_open,
  };
  return table[static_cast<std::size_t>(command)];
}

bool invoke_handler(platform::App& app, const platform::InvocationPtr& invocation) {
  const auto command = find_command(invocation->command());
  // The invocation is left unanswered here, so the caller can still offer it to another handler.
  if (!command) return false;
  // Checked before decoding, so a refused caller gets this answer whatever its arguments are.
  if (*command == Command::kCapture && !may_send_capture(invocation->caller())) {
    invocation->reject(nlohmann::json("capture is sent by the capture windows only").dump());
    return true;
  }
  // Text is parsed only when the invocation has no parsed value to borrow. with_texts_of adds the
  // texts that follow the call, which is how decode_save_file can find its data outside the JSON.
  const nlohmann::json* parsed = invocation->parsed_args();
  auto args = decode_args(*command, (parsed ? CallArgs::borrowing(*parsed)
                                            : CallArgs::from_json_text(invocation->args_json()))
                                        .with_texts_of(*invocation));
  if (!args) {
    invocation->reject(nlohmann::json(args.error()).dump());
    return true;
  }
  CommandResult result = command_function(*command)(app, args.value());
  if (result.ok)
    invocation->resolve(result.json);
  else
    invocation->reject(result.json);
  return true;
}

// Uses the same key constant as decode_save_file; with differing keys the decoder would not find
// the text.
platform::FollowingTexts following_texts() {
  platform::FollowingTexts texts;
  texts[std::string(command_name(Command::kSaveFile))].emplace(kSaveFileDataKey);
  return texts;
}

}  // namespace app
