/*
 * Passes a text to the main window's page for translation, even if that page is not listening yet.
 * One pending text is kept for the whole process; text_translation_ready takes it and sends it
 * once the page reports in.
 */
#include "main/gesture/clipboard_text.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "main/windows/deep_links.hpp"
#include "utils/click_log.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

struct PendingText {
  std::mutex mutex;
  std::string text;  // percent-encoded, or as a page gave it
};

// Created at first use, which C++ makes thread-safe; the text itself may be touched only under the
// mutex.
PendingText& pending() {
  static PendingText value;
  return value;
}

// Page texts are passed on as they are; bytes that cannot be JSON become U+FFFD.
std::string json_text(const std::string& text) {
  using json = nlohmann::json;
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

void send_to_main(platform::App& app, const std::string& text) {
  app.emit_to(labels::kMain, kTextTranslationRequest, json_text(text));
}

}  // namespace

std::string pending_clipboard_text() {
  std::lock_guard lock(pending().mutex);
  return pending().text;
}

void set_pending_clipboard_text(std::string text) {
  std::lock_guard lock(pending().mutex);
  pending().text = std::move(text);
}

std::string take_pending_clipboard_text() {
  std::lock_guard lock(pending().mutex);
  // Reads and clears under one lock, so two callers cannot both take the same text.
  return std::exchange(pending().text, std::string());
}

void text_translation_ready(platform::App& app) {
  const std::string text = take_pending_clipboard_text();
  if (text.empty()) return;
  send_to_main(app, text);
}

void mini_mode_off(platform::App& app, const std::string& url, const std::string& text) {
  utils::emit_log_click_now(app, "desktop", "sho.textedit");
  // Stored before the navigation, so a page that starts late finds it. An empty text clears an
  // older one.
  set_pending_clipboard_text(text);
  hide_window(app, labels::kMini);
  navigate_main(app, url);
  // Reaches a page that already listens. The pending copy stays, so a later ready call sends it
  // again.
  if (!text.empty()) send_to_main(app, text);
}

}  // namespace app
