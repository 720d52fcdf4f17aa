/*
 * Hands one text, or the reason there is none, from one thread to another: the first arrive or
 * fail settles it and later ones change nothing, while take blocks until then and moves the text
 * out.
 */
#include "platform/pending_text.hpp"

namespace platform {

std::shared_ptr<PendingText> PendingText::ready(std::string text) {
  auto pending = std::make_shared<PendingText>();
  pending->arrive(std::move(text));
  return pending;
}

void PendingText::arrive(std::string text) {
  {
    const std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    text_ = std::move(text);
  }
  // Notified after the lock is released, so a woken thread need not wait for it.
  settled_.notify_all();
}

void PendingText::fail(std::string reason) {
  {
    const std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    reason_ = std::move(reason);
  }
  settled_.notify_all();
}

std::optional<std::string> PendingText::take(std::string* reason) {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return done_; });
  if (!text_) {
    if (reason) *reason = reason_.empty() ? "the text was taken already" : reason_;
    return std::nullopt;
  }
  std::optional<std::string> text = std::move(text_);
  // A moved-from optional still holds a value; without the reset a second take would return a
  // leftover text.
  text_.reset();
  return text;
}

}  // namespace platform
