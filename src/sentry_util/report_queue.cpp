// The worker of the non-fatal reports and its bounded queue.
#include "sentry_util/report_queue.hpp"

#include <system_error>

#include "platform/threads.hpp"

namespace sentry_util {

// Shared with the worker, which may outlive the queue's owner by the job it is running.
struct ReportQueue::State {
  explicit State(std::size_t capacity) : capacity(capacity) {}

  const std::size_t capacity;
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  std::deque<Job> waiting;      // guarded by lock
  bool running_job = false;     // guarded by lock
  bool closed = false;          // guarded by lock
  bool worker_started = false;  // guarded by lock
  bool worker_ended = false;    // guarded by lock
  std::thread::id worker;       // guarded by lock

  bool idle() const { return waiting.empty() && !running_job; }
};

ReportQueue::ReportQueue(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}

ReportQueue::~ReportQueue() {
  close(std::chrono::milliseconds(0));
}

bool ReportQueue::push(Job job) {
  std::unique_lock lock(state_->lock);
  if (state_->closed || state_->waiting.size() >= state_->capacity) return false;
  if (!state_->worker_started) {
    // Started with the first report, so that a process that reports nothing has no worker.
    try {
      platform::start_thread([state = state_] { work(state); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    state_->worker_started = true;
  }
  state_->waiting.push_back(std::move(job));
  lock.unlock();
  state_->changed.notify_all();
  return true;
}

bool ReportQueue::wait_until_idle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->lock);
  if (state_->worker_started && state_->worker == std::this_thread::get_id()) return false;
  return state_->changed.wait_for(lock, limit, [&] { return state_->idle(); });
}

bool ReportQueue::close(std::chrono::milliseconds limit) {
  std::deque<Job> dropped;
  std::unique_lock lock(state_->lock);
  state_->closed = true;
  dropped.swap(state_->waiting);
  state_->changed.notify_all();
  const bool ended = !state_->worker_started ||
                     state_->changed.wait_for(lock, limit, [&] { return state_->worker_ended; });
  lock.unlock();
  // The dropped jobs may hold the last reference to what owns this queue: destroyed unlocked.
  dropped.clear();
  return ended;
}

void ReportQueue::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->lock);
  state->worker = std::this_thread::get_id();
  for (;;) {
    state->changed.wait(lock, [&] { return state->closed || !state->waiting.empty(); });
    if (state->closed) break;
    Job job = std::move(state->waiting.front());
    state->waiting.pop_front();
    state->running_job = true;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A report that fails is lost; the next one is still sent.
    }
    job = nullptr;
    lock.lock();
    state->running_job = false;
    state->changed.notify_all();
  }
  state->worker_ended = true;
  state->changed.notify_all();
}

}  // namespace sentry_util
