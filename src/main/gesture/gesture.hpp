#pragma once
// What the copy gesture does once it is recognised, and the task that listens for it. The key
// listener runs on a thread of its own until the program ends; each gesture it recognises is
// carried out on the main loop, never on the listening thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/clipboard.hpp"
#include "platform/key_hook.hpp"

namespace app {

// Where the main window's page goes to fetch the waiting text; the path carries no text.
inline constexpr std::string_view kTranslatePath = "/?sl=auto&tl=auto&text=";
inline constexpr std::chrono::milliseconds kClipboardClearDelay{400};
// The most of a clipboard text that goes to a page, in bytes: far beyond anything the service
// translates at once, and small enough that the page and the event bus stay responsive.
inline constexpr std::size_t kMaxClipboardText = 1024 * 1024;

// What firing reads and starts besides the windows and the clipboard.
struct GestureHooks {
  // The settings store's "globalShortCut" text.
  std::function<std::string()> shortcut_setting;
  // Runs `work` on some thread once `delay` has passed.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> later;
};

// The store of the user's data folder and a short thread per delay.
GestureHooks default_gesture_hooks(platform::App& app);

// How a clipboard text travels to the pages: valid UTF-8 (bad bytes become U+FFFD), cut to
// kMaxClipboardText bytes at a character boundary, every byte but A-Z a-z 0-9 - . _ ~
// percent-encoded.
std::string encode_clipboard_text(std::string_view text);

// Carries out a recognised gesture. Main thread: it asks the clipboard for its text and goes on
// when the text arrives, on the main loop.
void fire_gesture(platform::App& app, const std::shared_ptr<platform::Clipboard>& clipboard,
                  const GestureHooks& hooks);

// What the gesture needs from the platform.
struct GlobalKeys {
  // Listens for keys on the calling thread until stopped; returns when it cannot (see
  // platform::run_key_hook).
  std::function<std::optional<platform::KeyHookError>(const platform::KeyEventHandler&,
                                                      const platform::KeyHookStop&)>
      listen;
  std::shared_ptr<platform::Clipboard> clipboard;
};

// Body of the hook task: listens until `stop` is asked. A listener that cannot be installed is
// reported once and leaves the program without the gesture.
void listen_global_keys(platform::App& app, const GlobalKeys& keys,
                        const platform::KeyHookStop& stop);

}  // namespace app
