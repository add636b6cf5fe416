/*
 * Releases holds on the reader-writer lock and passes them on to queued waiters under its mutex.
 * The holds a waiter gets are counted before it is woken, and acquire trusts that count.
 */
#include "runtime/async_lock.hpp"

namespace kvt {

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::exchange(other.lock_, nullptr);
    exclusive_ = other.exclusive_;
  }
  return *this;
}

void LockGuard::release() {
  if (lock_ != nullptr) std::exchange(lock_, nullptr)->release(exclusive_);
}

bool AsyncRwLock::can_take_locked(bool exclusive) const {
  // Any queued waiter blocks a newcomer, even a reader while only readers hold the lock, so
  // arrival order is kept.
  if (!waiting_.empty() || writer_) return false;
  return !exclusive || readers_ == 0;
}

void AsyncRwLock::take_locked(bool exclusive) {
  if (exclusive) {
    writer_ = true;
  } else {
    ++readers_;
  }
}

std::optional<LockGuard> AsyncRwLock::try_write() {
  std::lock_guard lock(mutex_);
  if (!can_take_locked(true)) return std::nullopt;
  take_locked(true);
  return LockGuard(this, true);
}

void AsyncRwLock::release(bool exclusive) {
  std::vector<std::unique_ptr<Waiter>> to_wake;
  {
    std::lock_guard lock(mutex_);
    if (exclusive) {
      writer_ = false;
    } else {
      --readers_;
    }
    // Hand the lock on in arrival order: one writer, or every reader up to the next writer.
    while (!waiting_.empty()) {
      Queued& next = waiting_.front();
      // A waiting writer needs the lock fully free; a waiting reader only needs no writer.
      if (next.exclusive ? (writer_ || readers_ > 0) : writer_) break;
      take_locked(next.exclusive);
      to_wake.push_back(std::move(next.waiter));
      const bool was_writer = next.exclusive;
      waiting_.pop_front();
      if (was_writer) break;
    }
  }
  // Waiters are posted only after the mutex is dropped, so wake() never runs under it.
  for (auto& waiter : to_wake) waiter->wake();
}

}  // namespace kvt
