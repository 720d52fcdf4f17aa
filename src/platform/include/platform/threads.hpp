#pragma once
// Threads the program starts itself. Each one runs on a stack of fixed size, and a stack
// overflow is a fault that the crash-reporting signal handler must still be able to record: it
// can only run on a second stack, and a thread has none unless it makes one. So every thread we
// start goes through start_thread (or holds an AlternateSignalStack for its whole life).

#include <signal.h>

#include <cstddef>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

// Gives the calling thread an alternate signal stack of its own for the life of this object,
// unless it already has one. A thread that cannot get one runs on without it.
class AlternateSignalStack {
 public:
  AlternateSignalStack();
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  bool installed() const { return mapping_ != nullptr; }

  // Bytes usable by a handler, besides the guard page below them.
  static std::size_t usable_size();

 private:
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
};

// A std::thread whose body runs with an alternate signal stack. Throws std::system_error as
// std::thread does when no thread can be started.
template <typename Body>
std::thread start_thread(Body&& body) {
  return std::thread([body = std::decay_t<Body>(std::forward<Body>(body))]() mutable {
    AlternateSignalStack stack;
    body();
  });
}

// Runs slow work (a call's, a file's writes) off the calling thread; by default on a thread of
// its own. Tests run it in place.
using BackgroundRunner = std::function<void(std::function<void()>)>;
BackgroundRunner thread_runner();

}  // namespace platform
