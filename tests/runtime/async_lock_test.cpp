#include "runtime/async_lock.hpp"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace kvt {
namespace {

using namespace std::chrono_literals;

// Records the order in which coroutines got their holds.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

Task<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Runs the coroutine lambda `body` as a task and returns a future that is ready when it has
// finished. The lambda is kept inside the task's frame, so its captures outlive its coroutine.
template <class Body>
std::future<void> start(Runtime& rt, Body body) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  asio::co_spawn(
      rt.executor(), [](Body b) -> Task<void> { co_await b(); }(std::move(body)),
      [done](std::exception_ptr e) { e ? done->set_exception(e) : done->set_value(); });
  return future;
}

// Waits until the lock has a queued waiter: probing with try_write fails once anyone holds or
// waits, so we poll a flag that the test's coroutine sets just before it suspends instead.
void wait_flag(const std::atomic<bool>& flag) {
  for (int i = 0; i < 3000 && !flag; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(flag.load());
}

TEST(AsyncRwLock, ReadersShareAndWriterExcludes) {
  Runtime rt(4);
  AsyncRwLock lock;
  std::atomic<int> readers_inside{0}, max_readers{0};
  std::atomic<bool> writer_saw_reader{false};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 4; ++i) {
    done.push_back(start(rt, [&]() -> Task<void> {
      auto hold = co_await lock.read();
      int now = ++readers_inside;
      int seen = max_readers.load();
      while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {
      }
      co_await sleep_for(100ms);
      --readers_inside;
    }));
  }
  done.push_back(start(rt, [&]() -> Task<void> {
    co_await sleep_for(20ms);
    auto hold = co_await lock.write();
    if (readers_inside != 0) writer_saw_reader = true;
  }));
  for (auto& f : done) ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  EXPECT_GE(max_readers.load(), 2);  // readers held the lock together
  EXPECT_FALSE(writer_saw_reader.load());
}

TEST(AsyncRwLock, WaitingWriterHoldsBackLaterReaders) {
  Runtime rt(4);
  AsyncRwLock lock;
  Journal journal;
  std::atomic<bool> first_reader_in{false}, writer_queued{false};
  std::promise<void> release_first;
  auto release = release_first.get_future().share();

  auto r1 = start(rt, [&]() -> Task<void> {
    auto hold = co_await lock.read();
    journal.add("r1");
    first_reader_in = true;
    auto wait_for_release = [release] { release.wait(); };
    co_await rt.blocking(std::move(wait_for_release));
  });
  wait_flag(first_reader_in);

  auto w = start(rt, [&]() -> Task<void> {
    writer_queued = true;
    auto hold = co_await lock.write();
    journal.add("w");
  });
  wait_flag(writer_queued);
  std::this_thread::sleep_for(50ms);  // let the writer reach the queue
  ASSERT_FALSE(lock.try_write());     // held by r1, and the writer waits

  auto r2 = start(rt, [&]() -> Task<void> {
    auto hold = co_await lock.read();
    journal.add("r2");
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(journal.get(), std::vector<std::string>{"r1"});  // r2 waits behind the writer

  release_first.set_value();
  for (auto* f : {&r1, &w, &r2}) ASSERT_EQ(f->wait_for(30s), std::future_status::ready);
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"r1", "w", "r2"}));
}

TEST(AsyncRwLock, WaitersAreServedInArrivalOrder) {
  Runtime rt(4);
  AsyncRwLock lock;
  Journal journal;
  auto holder = lock.try_write();
  ASSERT_TRUE(holder);
  std::vector<std::future<void>> done;
  std::atomic<int> queued{0};
  // w0 r1 r2 w3 r4: arrival order is made certain by waiting for each to be queued.
  const std::vector<std::pair<std::string, bool>> plan = {
      {"w0", true}, {"r1", false}, {"r2", false}, {"w3", true}, {"r4", false}};
  for (const auto& [name, exclusive] : plan) {
    int before = queued.load();
    done.push_back(start(rt, [&, name = name, exclusive = exclusive]() -> Task<void> {
      ++queued;
      LockGuard hold;
      if (exclusive) {
        hold = co_await lock.write();
      } else {
        hold = co_await lock.read();
      }
      journal.add(name);
      co_await sleep_for(10ms);
    }));
    while (queued.load() == before) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
  }
  holder->release();
  for (auto& f : done) ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  auto order = journal.get();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], "w0");
  // r1 and r2 share the lock, so they may record in either order.
  EXPECT_TRUE((order[1] == "r1" && order[2] == "r2") || (order[1] == "r2" && order[2] == "r1"));
  EXPECT_EQ(order[3], "w3");
  EXPECT_EQ(order[4], "r4");
}

TEST(AsyncRwLock, NoLostWakeUpsUnderContention) {
  Runtime rt(4);
  AsyncRwLock lock;
  std::atomic<int> writers_inside{0}, readers_inside{0}, violations{0};
  long counter = 0;  // guarded by the lock
  constexpr int kTasks = 64, kRounds = 200;
  std::vector<std::future<void>> done;
  for (int t = 0; t < kTasks; ++t) {
    done.push_back(start(rt, [&, t]() -> Task<void> {
      for (int i = 0; i < kRounds; ++i) {
        if ((t + i) % 4 == 0) {
          auto hold = co_await lock.write();
          if (++writers_inside != 1 || readers_inside != 0) ++violations;
          ++counter;
          --writers_inside;
        } else {
          auto hold = co_await lock.read();
          ++readers_inside;
          if (writers_inside != 0) ++violations;
          --readers_inside;
        }
      }
    }));
  }
  for (auto& f : done) ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(counter, kTasks * kRounds / 4);
  EXPECT_TRUE(lock.try_write());  // everything released
}

TEST(AsyncMutex, TryLockFailsWhileHeldAndMutualExclusionHolds) {
  Runtime rt(4);
  AsyncMutex mutex;
  {
    auto hold = mutex.try_lock();
    ASSERT_TRUE(hold);
    EXPECT_FALSE(mutex.try_lock());
  }
  EXPECT_TRUE(mutex.try_lock());

  std::atomic<int> inside{0}, violations{0};
  std::vector<std::future<void>> done;
  for (int t = 0; t < 16; ++t) {
    done.push_back(start(rt, [&]() -> Task<void> {
      for (int i = 0; i < 100; ++i) {
        auto hold = co_await mutex.lock();
        if (++inside != 1) ++violations;
        --inside;
      }
    }));
  }
  for (auto& f : done) ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(violations.load(), 0);
}

}  // namespace
}  // namespace kvt
