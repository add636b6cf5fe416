#pragma once
// Threads for work that blocks (file I/O, host look-ups, whole HTTP transfers). Threads are made
// on demand when every one is busy and end after a while without work, so a burst of long
// transfers never waits for a free thread and an idle program keeps none.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/unique_task.hpp"

namespace kvt {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Runs what is queued, then joins every thread: none outlives the pool, so none is still
  // running its thread-local clean-up (libraries' per-thread state) while the program exits.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(UniqueTask task);
  std::size_t thread_count() const;

 private:
  using Threads = std::list<std::thread>;
  void worker_loop(Threads::iterator self);
  // Joins the threads that have left their loop; called without the lock held.
  static void join_all(std::vector<std::thread> threads);

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_exited_;
  std::deque<UniqueTask> queue_;
  Threads threads_;                  // in their loop
  std::vector<std::thread> exited_;  // left their loop, not joined yet
  std::size_t idle_ = 0;
  bool stopping_ = false;
  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
};

}  // namespace kvt
