#pragma once
// The asynchronous runtime: one worker thread per logical processor running C++20 coroutines on
// asio, plus the blocking pool for work that must not hold a worker.

#include <algorithm>
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "runtime/blocking_pool.hpp"

namespace kvt {

template <class T>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  // workers == 0: one per logical processor.
  explicit Runtime(unsigned workers = 0);
  ~Runtime();  // stops the workers and joins them; tasks still suspended are dropped
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }

  // Starts a detached task on the workers.
  void spawn(Task<void> task) { asio::co_spawn(io_, std::move(task), asio::detached); }

  // Runs `fn` on the blocking pool and resumes the awaiting task on its own executor with the
  // result; an exception thrown by `fn` is rethrown in the task.
  template <class F>
  Task<std::invoke_result_t<F&>> blocking(F fn);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  BlockingPool pool_;
  std::vector<std::thread> workers_;
};

namespace detail {
template <class R>
struct BlockingSignature {
  using type = void(std::exception_ptr, R);
};
template <>
struct BlockingSignature<void> {
  using type = void(std::exception_ptr);
};
}  // namespace detail

template <class F>
Task<std::invoke_result_t<F&>> Runtime::blocking(F fn) {
  // Callers: pass a named callable (std::move it in); GCC 12 may destroy a lambda temporary
  // that lives across the co_await twice.
  using R = std::invoke_result_t<F&>;
  using Signature = typename detail::BlockingSignature<R>::type;
  auto initiate = [this](auto handler, F work) {
    pool_.submit([handler = std::move(handler), work = std::move(work)]() mutable {
      // The awaiting task resumes on its own executor, never on the pool thread.
      auto resume_on = asio::get_associated_executor(handler);
      std::exception_ptr error;
      if constexpr (std::is_void_v<R>) {
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
        asio::post(resume_on, [handler = std::move(handler), error]() mutable { handler(error); });
      } else {
        std::optional<R> value;
        try {
          value.emplace(work());
        } catch (...) {
          error = std::current_exception();
        }
        asio::post(resume_on,
                   [handler = std::move(handler), error, value = std::move(value)]() mutable {
                     handler(error, value ? std::move(*value) : R{});
                   });
      }
    });
  };
  return asio::async_initiate<decltype(asio::use_awaitable), Signature>(
      std::move(initiate), asio::use_awaitable, std::move(fn));
}

}  // namespace kvt
