/*
 * Holds the commands that need little or no work in this build. The seven website translation
 * commands reject the page's call through not_yet, the update server's host is answered from the
 * build settings, and the two permission commands resolve with null. None of them looks at its
 * arguments.
 */
#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "endpoints.hpp"

namespace app {

namespace {
// Commands whose behaviour comes with later work answer this until then.
CommandResult not_yet(const char* name) {
  // The name is passed in by hand and should match the one pages call:
  // "website_translation_create" gives "command website_translation_create is not available in
  // this build".
  return CommandResult::error(std::string("command ") + name + " is not available in this build");
}
}  // namespace

CommandResult cmd_website_translation_create(platform::App&, const tarova::CommandArgs&) {
  return not_yet("website_translation_create");
}
CommandResult cmd_website_translation_resize(platform::App&, const tarova::CommandArgs&) {
  return not_yet("website_translation_resize");
}
CommandResult cmd_website_translation_reload(platform::App&, const tarova::CommandArgs&) {
  return not_yet("website_translation_reload");
}
CommandResult cmd_website_translation_destroy(platform::App&, const tarova::CommandArgs&) {
  return not_yet("website_translation_destroy");
}
CommandResult cmd_website_translation_translate(platform::App&, const tarova::CommandArgs&) {
  return not_yet("website_translation_translate");
}
CommandResult cmd_website_translation_language_open(platform::App&, const tarova::CommandArgs&) {
  return not_yet("website_translation_language_open");
}
CommandResult cmd_website_translation_language_select(platform::App&, const tarova::CommandArgs&) {
  return not_yet("website_translation_language_select");
}

CommandResult cmd_get_update_server(platform::App&, const tarova::CommandArgs&) {
  // The host is plain text, so it is turned into a quoted JSON string before it becomes the
  // answer.
  return CommandResult::value(nlohmann::json(get_update_server()).dump());
}

// Neither permission exists on this platform: nothing to open.
CommandResult cmd_security_accessibility_open(platform::App&, const tarova::CommandArgs&) {
  // Resolves rather than rejects, so a page that asks does not have to treat this platform as a
  // failure.
  return CommandResult::value("null");
}

CommandResult cmd_security_screen_recording_open(platform::App&, const tarova::CommandArgs&) {
  return CommandResult::value("null");
}

}  // namespace app
