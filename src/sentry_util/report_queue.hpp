#pragma once
// Non-fatal reports leave the reporting thread at once and are posted one after another, in the
// order they were made, by one worker thread: a tunnel that does not answer then holds up only
// that worker, never a window. The queue is bounded: a report that finds it full is dropped, so
// nothing piles up while the tunnel is down.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sentry_util {

class ReportQueue {
 public:
  using Job = std::function<void()>;

  explicit ReportQueue(std::size_t capacity);
  // Closes the queue; the worker ends after the job it may be running.
  ~ReportQueue();
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  // False when the job was dropped: the queue is full or closed, or no worker could be started.
  bool push(Job job);

  // Waits until every job pushed so far has run, at most `limit`; true when they have. Called on
  // the worker itself it does not wait (its own job could never finish first).
  bool wait_until_idle(std::chrono::milliseconds limit) const;

  // Refuses further jobs and drops the waiting ones; then waits at most `limit` for the worker
  // to finish the job it is running. True when the worker has ended.
  bool close(std::chrono::milliseconds limit);

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace sentry_util
