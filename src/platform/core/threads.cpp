// The alternate signal stacks of the threads the program starts.
#include "platform/threads.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace platform {
namespace {

// Enough for the crash handler's record writer and the unwinder it calls.
constexpr std::size_t kMinimumUsable = 64 * 1024;

std::size_t page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t round_up(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace

std::size_t AlternateSignalStack::usable_size() {
  const long system = sysconf(_SC_SIGSTKSZ);
  const std::size_t wanted =
      std::max(kMinimumUsable, system > 0 ? static_cast<std::size_t>(system) : 0);
  return round_up(wanted, page_size());
}

AlternateSignalStack::AlternateSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  const std::size_t guard = page_size();
  const std::size_t usable = usable_size();
  void* mapping = mmap(nullptr, guard + usable, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  // The lowest page stays inaccessible: a handler that overflows this stack faults there instead
  // of writing over whatever lies below.
  mprotect(mapping, guard, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + guard;
  stack.ss_size = usable;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, guard + usable);
    return;
  }
  mapping_ = mapping;
  mapping_size_ = guard + usable;
}

AlternateSignalStack::~AlternateSignalStack() {
  if (mapping_ == nullptr) return;
  stack_t disable{};
  disable.ss_flags = SS_DISABLE;
  // Never fails here: the thread is not running on the alternate stack while it unwinds.
  if (sigaltstack(&disable, nullptr) == 0) munmap(mapping_, mapping_size_);
}

BackgroundRunner thread_runner() {
  return [](std::function<void()> work) {
    try {
      start_thread(std::move(work)).detach();
    } catch (const std::system_error&) {
      work();  // no thread to spare: the caller waits instead of failing
    }
  };
}

}  // namespace platform
