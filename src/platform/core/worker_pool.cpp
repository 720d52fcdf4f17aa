/*
 * Threads share one queue under one mutex; the destructor sets a flag that ends their loops, then
 * joins them.
 */
#include "platform/core/worker_pool.hpp"

#include "platform/threads.hpp"

namespace platform {

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> work) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // Idle threads don't count: with a size of 4, the first four posts each start one.
    if (threads_.size() < size_) threads_.push_back(start_thread([this] { run(); }));
  }
  ready_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so work can itself post.
    work();
  }
}

}  // namespace platform
