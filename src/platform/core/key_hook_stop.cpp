// The stop of the key listener: an eventfd, readable once asked. It knows nothing of the display,
// so whoever owns a listener can make and ask one on any platform layer or none.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/key_hook.hpp"

namespace platform {

KeyHookStop::KeyHookStop() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

KeyHookStop::~KeyHookStop() {
  if (fd_ >= 0) close(fd_);
}

void KeyHookStop::request() const noexcept {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter is still readable, so a write that fails leaves the request seen.
  [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

bool KeyHookStop::requested() const noexcept {
  if (fd_ < 0) return true;
  pollfd wait{fd_, POLLIN, 0};
  return poll(&wait, 1, 0) > 0;
}

}  // namespace platform
