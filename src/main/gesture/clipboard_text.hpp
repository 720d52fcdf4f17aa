#pragma once
// The text waiting for translation, and the two commands that hand it over: the gesture leaves the
// copied text here for the main window's page, which fetches it; the mini window's page passes its
// text on to the main window.
#include <string>

#include "platform/app.hpp"

namespace app {

inline constexpr std::string_view kTextTranslationRequest = "onTextTranslationRequest";

// `pending_clipboard_text`: one process-wide text behind its own lock, empty when nothing waits.
std::string pending_clipboard_text();
void set_pending_clipboard_text(std::string text);
// Reads and empties it in one hold of the lock, so a text stored meanwhile is never lost unseen.
std::string take_pending_clipboard_text();

// Main thread. Sends the waiting text to "main" once and forgets it; nothing waits: nothing sent.
void text_translation_ready(platform::App& app);

// Main thread. Logs the click, makes `text` the waiting text (an empty one clears it), hides the
// mini window, sends the main window's page to `url` and shows it, then gives the page `text`
// unless it is empty. `url` and `text` go on as the page gave them.
void mini_mode_off(platform::App& app, const std::string& url, const std::string& text);

}  // namespace app
