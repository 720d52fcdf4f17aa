#pragma once
// The system clipboard's text, as the copy gesture needs it: read what another application copied,
// and later empty the clipboard unless something newer was copied meanwhile.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// One copy's text, and which copy it was.
struct ClipboardText {
  std::string text;
  // When the copy was made, as the display tells copies apart (0: not known). Only for
  // clear_if_holds.
  std::uint32_t copied_at = 0;
};

using ClipboardTextHandler = std::function<void(std::optional<ClipboardText> copy)>;

// Every call belongs to the main thread, and every answer comes on the main loop (before the call
// returns when this program itself holds the clipboard): the owner is usually another program,
// which answers in its own time.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text (UTF-8), or none when it holds no text (an image only, nothing at all) or
  // its owner does not answer within a second.
  virtual void read_text(ClipboardTextHandler done) = 0;
  // Empties the clipboard (every format) if it still holds `copy`: the same text, and no copy made
  // since, not even of the same text. Anything newer is left alone. Failures are ignored.
  virtual void clear_if_holds(ClipboardText copy) = 0;
};

// The display's clipboard, through the toolkit. Main thread, once the toolkit runs.
std::shared_ptr<Clipboard> make_system_clipboard();

}  // namespace platform
