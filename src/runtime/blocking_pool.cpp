#include "runtime/blocking_pool.hpp"

#include <thread>

namespace kvt {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  all_exited_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(UniqueTask task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    work_ready_.notify_one();
    return;
  }
  ++threads_;
  // Threads are detached: the destructor waits for the count to fall to zero instead of joining.
  std::thread([this] { worker_loop(); }).detach();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke =
          work_ready_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    UniqueTask task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = {};  // release captured state outside the lock
    lock.lock();
  }
  if (--threads_ == 0) all_exited_.notify_all();
}

}  // namespace kvt
