#pragma once
// Asynchronous locks for coroutines. Waiters are served strictly first come, first served: a
// writer that waits holds back every reader that arrives after it, so writers never starve.
// A waiting coroutine suspends without holding a thread; the releaser resumes it on its own
// executor.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/runtime.hpp"

namespace kvt {

class AsyncRwLock;

// Releases a hold on an AsyncRwLock when it goes out of scope.
class LockGuard {
 public:
  LockGuard() = default;
  LockGuard(LockGuard&& other) noexcept
      : lock_(std::exchange(other.lock_, nullptr)), exclusive_(other.exclusive_) {}
  LockGuard& operator=(LockGuard&& other) noexcept;
  ~LockGuard() { release(); }

  bool owns_lock() const { return lock_ != nullptr; }
  void release();

 private:
  friend class AsyncRwLock;
  LockGuard(AsyncRwLock* lock, bool exclusive) : lock_(lock), exclusive_(exclusive) {}
  AsyncRwLock* lock_ = nullptr;
  bool exclusive_ = false;
};

class AsyncRwLock {
 public:
  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  Task<LockGuard> read() { return acquire(false); }
  Task<LockGuard> write() { return acquire(true); }
  // Exclusive hold only when free and nobody waits; never suspends.
  std::optional<LockGuard> try_write();

 private:
  friend class LockGuard;
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void wake() = 0;
  };
  template <class Handler>
  struct HandlerWaiter final : Waiter {
    explicit HandlerWaiter(Handler h) : handler(std::move(h)) {}
    void wake() override {
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, std::move(handler));
    }
    Handler handler;
  };
  struct Queued {
    bool exclusive;
    std::unique_ptr<Waiter> waiter;
  };

  Task<LockGuard> acquire(bool exclusive);
  bool can_take_locked(bool exclusive) const;
  void take_locked(bool exclusive);
  void release(bool exclusive);

  std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Queued> waiting_;
};

// An asynchronous mutex: the exclusive side of the same first-come-first-served lock.
class AsyncMutex {
 public:
  Task<LockGuard> lock() { return lock_.write(); }
  std::optional<LockGuard> try_lock() { return lock_.try_write(); }

 private:
  AsyncRwLock lock_;
};

inline Task<LockGuard> AsyncRwLock::acquire(bool exclusive) {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, exclusive](auto handler) {
        std::unique_lock lock(mutex_);
        if (can_take_locked(exclusive)) {
          take_locked(exclusive);
          lock.unlock();
          auto ex = asio::get_associated_executor(handler);
          asio::post(ex, std::move(handler));
          return;
        }
        waiting_.push_back(
            {exclusive, std::make_unique<HandlerWaiter<decltype(handler)>>(std::move(handler))});
      },
      asio::use_awaitable);
  // Whoever woke us has already counted our hold.
  co_return LockGuard(this, exclusive);
}

}  // namespace kvt
