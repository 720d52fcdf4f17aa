// The website-translation commands and the website-language picker's two commands.
#include "events/event_forms.hpp"
#include "main/commands/commands.hpp"
#include "main/website/website_windows.hpp"
#include "main/windows/dialog_windows.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace ev = events;

namespace {

// The JSON text null, which every command here answers, even when there was no window to act on.
CommandResult done() {
  return CommandResult::value("null");
}
}  // namespace

// Answers before the window is open, because the opening runs on its own thread; null therefore
// does not mean that it succeeded. The arguments must already be decoded to this command's own
// type, since std::get throws on another one.
CommandResult cmd_website_translation_create(platform::App& app, const CommandArgs& args) {
  website_translation_create(app, std::get<WebsiteTranslationCreateArgs>(args));
  return done();
}

// Blocks the calling thread for the short pause inside website_translation_resize.
CommandResult cmd_website_translation_resize(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<WebsiteTranslationResizeArgs>(args);
  website_translation_resize(app, a.is_original, a.position);
  return done();
}

CommandResult cmd_website_translation_reload(platform::App& app, const CommandArgs& args) {
  website_translation_reload(app, std::get<WebsiteTranslationReloadArgs>(args).languages);
  return done();
}

// Also clears the marks of windows still being created, so a later create is not turned away.
CommandResult cmd_website_translation_destroy(platform::App& app, const CommandArgs&) {
  website_translation_destroy(app);
  return done();
}

CommandResult cmd_website_translation_translate(platform::App& app, const CommandArgs& args) {
  website_translation_translate(app, std::get<WebsiteTranslationTranslateArgs>(args));
  return done();
}

// The title tells the source list from the target list when the picker closes.
CommandResult cmd_website_translation_language_open(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<WebsiteTranslationLanguageOpenArgs>(args);
  auto picker = get_window(app, labels::kWebsiteLanguage);
  // A missing picker is not created here; the request is dropped.
  if (!picker) return done();
  // The title is set before the picker is filled and shown, so it does not appear under the title
  // of the previous list.
  picker->set_title(a.title);
  fill_and_show(app, labels::kWebsiteLanguage, ev::kWebsiteLanguageData,
                ev::write_payload(ev::WebsiteLanguageDataEvent{a.items, a.selected}));
  return done();
}

// The close is queued: the choice reaches the main window before the picker's close is handled.
CommandResult cmd_website_translation_language_select(platform::App& app, const CommandArgs& args) {
  const auto& a = std::get<WebsiteTranslationLanguageSelectArgs>(args);
  close_window(app, labels::kWebsiteLanguage);
  app.emit_to(labels::kMain, ev::kWebsiteLanguageSelect, ev::write_text_payload(a.selected));
  return done();
}

}  // namespace app
