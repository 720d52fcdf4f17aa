#pragma once
// The system-wide key listener behind the copy gesture. It only observes: every key still reaches
// the application that has the focus, unchanged. It reports which of the few keys the gesture
// cares about was pressed or released, and nothing else of what the user types.
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The identities a key event can have. Every key that is not one of the first three is Other, so
// what the user types never leaves the listener.
enum class HookKey { LeftControl, RightControl, C, Other };

struct KeyEvent {
  HookKey key = HookKey::Other;
  bool released = false;
};

using KeyEventHandler = std::function<void(const KeyEvent&)>;

// Why the listener could not be installed. `code` is the number the report carries (0 when the
// cause has none, such as a missing display or a server without the record extension); `reason`
// says it in words, for the program's own diagnostics.
struct KeyHookError {
  int code = 0;
  std::string reason;
};

// Ends a listener from any thread, at any moment: before run_key_hook is entered, while it
// connects, or while it listens. The listener talks to the display through the X library, which
// must be left before the process ends; so whoever starts it asks it to stop and waits for it.
class KeyHookStop {
 public:
  KeyHookStop();
  ~KeyHookStop();
  KeyHookStop(const KeyHookStop&) = delete;
  KeyHookStop& operator=(const KeyHookStop&) = delete;

  // Once asked, it stays asked.
  void request() const noexcept;
  bool requested() const noexcept;
  // Readable once asked; -1 when no descriptor could be made (the listener then never starts).
  int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

// Listens on the calling thread until `stop` is asked or the display connection ends, calling
// `on_key` on this same thread for each key press and release of any application on the display.
// Returns none when it did listen (or was stopped first), or why it could not start listening.
std::optional<KeyHookError> run_key_hook(const KeyEventHandler& on_key, const KeyHookStop& stop);

// The listener talks to the display from a thread of its own, beside the toolkit; call this first
// in the process, before anything else opens a display connection.
void prepare_display_threads();

}  // namespace platform
