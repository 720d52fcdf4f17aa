/*
 * Declares the functions that the dispatcher's table points to, all with the signature of
 * CommandFunction. By the time one runs, its arguments have been decoded into the variant, so a
 * function that needs them takes out its own struct with std::get, which throws if the variant
 * holds another. The returned result settles the page's call: with ok set the JSON text resolves
 * it, otherwise the same field rejects it. The table refers to each function here, so one without
 * a definition fails at link time.
 */
#pragma once
// The program's commands, one function each; the dispatcher decodes their arguments first. Each
// group defines its own in its commands_*.cpp.
#include "main/commands/command_args.hpp"
#include "main/commands/dispatcher.hpp"
#include "platform/app.hpp"

namespace app {

CommandResult cmd_update_theme(platform::App& app, const CommandArgs& args);
CommandResult cmd_capture_close(platform::App& app, const CommandArgs& args);
CommandResult cmd_screen_capture(platform::App& app, const CommandArgs& args);
CommandResult cmd_show_main(platform::App& app, const CommandArgs& args);
CommandResult cmd_main_create(platform::App& app, const CommandArgs& args);
CommandResult cmd_is_logged_in(platform::App& app, const CommandArgs& args);
CommandResult cmd_website_translation_create(platform::App& app, const CommandArgs& args);
CommandResult cmd_website_translation_resize(platform::App& app, const CommandArgs& args);
CommandResult cmd_website_translation_reload(platform::App& app, const CommandArgs& args);
CommandResult cmd_website_translation_destroy(platform::App& app, const CommandArgs& args);
CommandResult cmd_website_translation_translate(platform::App& app, const CommandArgs& args);
CommandResult cmd_error_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_gnb_account_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_website_translation_language_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_website_translation_language_select(platform::App& app, const CommandArgs& args);
// The dispatcher checks the calling window before this runs; the function is not told who called,
// so it cannot repeat that check.
CommandResult cmd_capture(platform::App& app, const CommandArgs& args);
CommandResult cmd_terminate(platform::App& app, const CommandArgs& args);
CommandResult cmd_background(platform::App& app, const CommandArgs& args);
CommandResult cmd_info_close(platform::App& app, const CommandArgs& args);
// An address that is refused or cannot be launched still resolves the call with null; the failure
// goes to error reporting only.
CommandResult cmd_browser_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_send_log_click(platform::App& app, const CommandArgs& args);
// Answers with a JSON string, quotes included, not with the bare code.
CommandResult cmd_get_app_i18n_code(platform::App& app, const CommandArgs& args);
CommandResult cmd_update_history_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_listen_update_event(platform::App& app, const CommandArgs& args);
CommandResult cmd_save_file(platform::App& app, const CommandArgs& args);
CommandResult cmd_window_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_license_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_mini_mode_off(platform::App& app, const CommandArgs& args);
CommandResult cmd_text_translation_ready(platform::App& app, const CommandArgs& args);
CommandResult cmd_get_update_server(platform::App& app, const CommandArgs& args);
CommandResult cmd_check_valid_installed(platform::App& app, const CommandArgs& args);
CommandResult cmd_security_accessibility_open(platform::App& app, const CommandArgs& args);
CommandResult cmd_security_screen_recording_open(platform::App& app, const CommandArgs& args);

}  // namespace app
