#include "runtime/blocking_pool.hpp"

#include <utility>

namespace kvt {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    all_exited_.wait(lock, [this] { return threads_.empty(); });
    ended = std::move(exited_);
  }
  join_all(std::move(ended));
}

void BlockingPool::join_all(std::vector<std::thread> threads) {
  for (auto& thread : threads) thread.join();
}

void BlockingPool::submit(UniqueTask task) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    // Threads that ended after their idle time are reaped here, so their stacks are given back.
    ended = std::move(exited_);
    exited_.clear();
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || threads_.size() >= max_threads_) {
      work_ready_.notify_one();
    } else {
      // The new thread takes the lock before it looks at its handle, so the handle is in place.
      const auto self = threads_.emplace(threads_.end());
      try {
        *self = std::thread([this, self] { worker_loop(self); });
      } catch (...) {
        threads_.erase(self);
        throw;
      }
    }
  }
  join_all(std::move(ended));
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::worker_loop(Threads::iterator self) {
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
  exited_.push_back(std::move(*self));
  threads_.erase(self);
  if (threads_.empty()) all_exited_.notify_all();
}

}  // namespace kvt
