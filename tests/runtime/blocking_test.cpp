#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/uuid.hpp"

namespace kvt {
namespace {

using namespace std::chrono_literals;

// Runs the coroutine lambda `body` as a task, keeping the lambda alive inside the task's frame.
template <class Body, class T = typename std::invoke_result_t<Body&>::value_type>
std::future<T> start(Runtime& rt, Body body) {
  auto done = std::make_shared<std::promise<T>>();
  auto future = done->get_future();
  asio::co_spawn(
      rt.executor(), [](Body b) -> Task<T> { co_return co_await b(); }(std::move(body)),
      [done](std::exception_ptr e, T value) {
        e ? done->set_exception(e) : done->set_value(std::move(value));
      });
  return future;
}

TEST(Runtime, OneWorkerPerLogicalProcessorByDefault) {
  Runtime rt;
  EXPECT_EQ(rt.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesWithItsValue) {
  Runtime rt(1);
  auto result = start(rt, [&]() -> Task<std::string> {
    const auto worker = std::this_thread::get_id();
    const auto blocking_thread = co_await rt.blocking([] { return std::this_thread::get_id(); });
    co_return blocking_thread != worker ? std::string("elsewhere") : std::string("same");
  });
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), "elsewhere");
}

TEST(Runtime, BlockingTakesALambdaWithOwningCaptures) {
  Runtime rt(2);
  auto result = start(rt, [&]() -> Task<std::string> {
    std::string text(100, 'a');  // long enough to live on the heap
    auto work = [text, more = std::vector<int>(64, 1)] {
      return text + std::to_string(more.size());
    };
    co_return co_await rt.blocking(std::move(work));
  });
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::string(100, 'a') + "64");
}

TEST(Runtime, BlockingWorkRethrowsInTheTask) {
  Runtime rt(1);
  auto result = start(rt, [&]() -> Task<std::string> {
    try {
      co_await rt.blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string("no exception");
  });
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), "disk gone");
}

TEST(Runtime, BlockingPoolGrowsSoLongJobsNeverWaitForEachOther) {
  // Every job waits until all of them run at once: this finishes only if the pool gives each
  // its own thread, while the single worker stays free.
  constexpr int kJobs = 24;
  Runtime rt(1);
  std::barrier all_running(kJobs);
  std::vector<std::future<int>> done;
  for (int i = 0; i < kJobs; ++i) {
    done.push_back(start(rt, [&, i]() -> Task<int> {
      co_return co_await rt.blocking([&, i] {
        all_running.arrive_and_wait();
        return i;
      });
    }));
  }
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_EQ(done[i].wait_for(60s), std::future_status::ready);
    EXPECT_EQ(done[i].get(), i);
  }
}

// A thread's own clean-up that takes a while, as a library's per-thread state may.
struct SlowThreadCleanup {
  std::atomic<int>* cleaned = nullptr;
  ~SlowThreadCleanup() {
    if (cleaned == nullptr) return;
    std::this_thread::sleep_for(100ms);
    cleaned->fetch_add(1);
  }
};

TEST(BlockingPool, NoThreadOutlivesThePool) {
  // Threads waiting for work when the pool goes, and a thread that already ended after its idle
  // time: the destructor returns only once each has finished its thread-local clean-up, so no
  // thread is still running when the program tears its libraries down.
  struct Case {
    const char* name;
    std::chrono::milliseconds keep_alive;
    std::chrono::milliseconds wait_before_destroying;
  };
  for (const Case& c : {Case{"waiting for work", 10s, 0ms}, Case{"ended when idle", 10ms, 300ms}}) {
    constexpr int kThreads = 3;
    std::atomic<int> cleaned{0};
    {
      BlockingPool pool(16, c.keep_alive);
      std::barrier all_running(kThreads + 1);
      for (int i = 0; i < kThreads; ++i) {
        pool.submit([&] {
          thread_local SlowThreadCleanup cleanup;
          cleanup.cleaned = &cleaned;
          all_running.arrive_and_wait();
        });
      }
      all_running.arrive_and_wait();
      std::this_thread::sleep_for(c.wait_before_destroying);
    }
    EXPECT_EQ(cleaned.load(), kThreads) << c.name;
  }
}

TEST(BlockingPool, TakesNewWorkAfterEveryThreadEndedWhenIdle) {
  BlockingPool pool(16, 10ms);
  std::promise<void> first;
  pool.submit([&] { first.set_value(); });
  first.get_future().wait();
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (pool.thread_count() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(pool.thread_count(), 0u);
  std::promise<int> second;
  pool.submit([&] { second.set_value(2); });
  EXPECT_EQ(second.get_future().get(), 2);
}

TEST(Uuid, IsVersionFourLowerCaseHyphenated) {
  const std::string id = new_uuid_v4();
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  for (char c : id) EXPECT_TRUE(c == '-' || (std::isxdigit(c) && !std::isupper(c)));
  EXPECT_NE(new_uuid_v4(), id);
}

}  // namespace
}  // namespace kvt
