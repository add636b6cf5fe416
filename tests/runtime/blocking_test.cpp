#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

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
