#pragma once
// Recognises the copy gesture in the key stream: left Ctrl held, C pressed, released and pressed
// again, the two presses less than 600 ms apart. Pure logic; the clock is given, so that tests
// decide what time it is.
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>

#include "platform/key_hook.hpp"

namespace app {

inline constexpr std::chrono::milliseconds kGestureWindow{600};

class KeyGesture {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit KeyGesture(Now now = &Clock::now);

  // Takes one key event; true when it completes the gesture. Each instance belongs to one thread.
  bool on_key(const platform::KeyEvent& event);

 private:
  // A key as the gesture remembers it: which of the few keys, whether it went up, and when it
  // was taken in (not the event's own time).
  struct Record {
    platform::HookKey key = platform::HookKey::Other;
    bool released = false;
    Clock::time_point at;
  };
  static constexpr std::size_t kKept = 4;

  void push(platform::HookKey key, bool released);
  bool complete() const;

  Now now_;
  std::array<Record, kKept> records_{};  // oldest first
  std::size_t size_ = 0;
};

}  // namespace app
