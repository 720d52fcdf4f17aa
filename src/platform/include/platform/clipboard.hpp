#pragma once
// The system clipboard's text, as the copy gesture needs it: read what another application copied,
// and later empty the clipboard unless something newer was copied meanwhile.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

using ClipboardTextHandler = std::function<void(std::optional<std::string> text)>;

// Every call belongs to the main thread, and every answer comes on the main loop, after the call
// has returned: the clipboard's owner is another program, which answers in its own time.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text (UTF-8), or none when it holds no text (an image only, nothing at all) or
  // its owner does not answer within a second.
  virtual void read_text(ClipboardTextHandler done) = 0;
  // Empties the clipboard (every format) if it still holds exactly `text`; a clipboard that holds
  // something else by now, or no text, is left alone. Failures are ignored.
  virtual void clear_if_holds(std::string text) = 0;
};

// The display's clipboard, through the toolkit.
std::shared_ptr<Clipboard> make_system_clipboard();

}  // namespace platform
