#include "main/gesture/gesture.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <utility>

#include "main/gesture/clipboard_text.hpp"
#include "main/gesture/key_gesture.hpp"
#include "main/windows/deep_links.hpp"
#include "platform/text.hpp"
#include "platform/threads.hpp"
#include "platform/url.hpp"
#include "sentry_util/sentry_util.hpp"
#include "utils/click_log.hpp"
#include "utils/store.hpp"
#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A short thread per delay; one that cannot be started drops the work (the clearing is a
// courtesy, never worth ending the program for).
void run_later(std::chrono::milliseconds delay, std::function<void()> work) {
  try {
    platform::start_thread([delay, work = std::move(work)] {
      std::this_thread::sleep_for(delay);
      work();
    }).detach();
  } catch (const std::system_error&) {
  }
}

// The clipboard is emptied a while after the gesture read it, unless it holds a newer copy by
// then: the user's next copy is never lost to this.
void clear_later(platform::App& app, const std::shared_ptr<platform::Clipboard>& clipboard,
                 platform::ClipboardText copy, const GestureHooks& hooks) {
  hooks.later(kClipboardClearDelay, [&app, clipboard, copy = std::move(copy)] {
    app.run_on_main([clipboard, copy] { clipboard->clear_if_holds(copy); });
  });
}

void log_gesture(platform::App& app) {
  utils::emit_log_click_now(app, "desktop", "sho.text");
}

// The text goes to the main window's page, or to the mini window when the main window is out of
// sight (hidden in the tray; a minimised main window counts as there).
void deliver(platform::App& app, const std::string& text) {
  if (text.empty()) return;
  const std::string encoded = encode_clipboard_text(text);
  auto main = app.get_window(labels::kMain);
  if (!main) return;
  const bool visible = main->is_visible();
  const bool minimized = !visible && main->is_minimized();
  if (!visible && !minimized) {
    show_mini(app, encoded);
    log_gesture(app);
    return;
  }
  set_pending_clipboard_text(encoded);
  navigate_main(app, std::string(kTranslatePath));
  app.emit_to(labels::kMain, kTextTranslationRequest,
              nlohmann::json(pending_clipboard_text()).dump());
  log_gesture(app);
}

}  // namespace

GestureHooks default_gesture_hooks(platform::App& app) {
  return GestureHooks{
      [&app] { return utils::store_get_string(app, utils::kStoreKeyGlobalShortcut); }, run_later};
}

std::string encode_clipboard_text(std::string_view text) {
  std::string clean = platform::utf8_lossy(text);
  if (clean.size() > kMaxClipboardText) {
    std::size_t end = kMaxClipboardText;
    while (end > 0 && is_utf8_continuation(clean[end])) --end;
    clean.resize(end);
  }
  return platform::percent_encode(clean, platform::EncodeSet::Unreserved);
}

void fire_gesture(platform::App& app, const std::shared_ptr<platform::Clipboard>& clipboard,
                  const GestureHooks& hooks) {
  // Read afresh each time, so the settings page's switch applies to the next gesture.
  if (hooks.shortcut_setting() == "disabled") return;
  clipboard->read_text([&app, clipboard, hooks](std::optional<platform::ClipboardText> copy) {
    // No text (an image only, or no answer): the clipboard is left as it is.
    if (!copy) return;
    clear_later(app, clipboard, *copy, hooks);
    deliver(app, copy->text);
  });
}

void listen_global_keys(platform::App& app, const GlobalKeys& keys,
                        const platform::KeyHookStop& stop) {
  if (!keys.listen || !keys.clipboard) return;
  const GestureHooks hooks = default_gesture_hooks(app);
  KeyGesture gesture;
  // Only whether a gesture is complete leaves this thread; the keys themselves stay here.
  auto failure = keys.listen(
      [&](const platform::KeyEvent& event) {
        if (!gesture.on_key(event)) return;
        app.run_on_main(
            [&app, clipboard = keys.clipboard, hooks] { fire_gesture(app, clipboard, hooks); });
      },
      stop);
  if (!failure) return;
  std::fprintf(stderr, "=> the copy gesture is unavailable: %s\n", failure->reason.c_str());
  std::fflush(stderr);
  sentry_util::report_error_message("[listen global event] KeyHookError(" +
                                    std::to_string(failure->code) + ")");
}

}  // namespace app
