#include "main/gesture/key_gesture.hpp"

#include <algorithm>
#include <utility>

namespace app {

using platform::HookKey;

KeyGesture::KeyGesture(Now now) : now_(std::move(now)) {}

bool KeyGesture::on_key(const platform::KeyEvent& event) {
  if (event.released) {
    // A C release is the middle of the gesture; letting go of left Ctrl ends any gesture under
    // way; other releases do not matter.
    if (event.key == HookKey::C)
      push(HookKey::C, true);
    else if (event.key == HookKey::LeftControl)
      size_ = 0;
    return false;
  }
  // Every press counts, whatever the key: a key between the two C presses breaks the gesture.
  push(event.key, false);
  return complete();
}

void KeyGesture::push(HookKey key, bool released) {
  if (size_ == kKept) {
    std::move(records_.begin() + 1, records_.end(), records_.begin());
    --size_;
  }
  records_[size_++] = Record{key, released, now_()};
}

bool KeyGesture::complete() const {
  if (size_ != kKept) return false;
  const auto& [ctrl, first, lift, second] = records_;
  // Only presses of Ctrl are ever kept. The first C may be its press or, if the press fell out,
  // its release. The second is the press just taken in, so a held C (repeats are presses with no
  // release between) never completes it, and a third press finds a C where Ctrl should be.
  if (ctrl.key != HookKey::LeftControl || first.key != HookKey::C) return false;
  if (lift.key != HookKey::C || !lift.released || second.key != HookKey::C) return false;
  // A clock that went back counts as no time at all.
  const auto apart = std::max(second.at - first.at, Clock::duration::zero());
  return apart < kGestureWindow;
}

}  // namespace app
