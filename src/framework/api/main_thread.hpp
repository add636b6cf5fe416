#pragma once
// Lets a runtime task run window work on the window thread and resume with its value.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "commands/app_handle.hpp"

namespace kvt {

// `fn(WindowManager*)` runs on the window thread; the awaiting task resumes on its own executor.
// Not a coroutine: the function is moved into the operation, so no temporary outlives its call.
template <class F>
auto on_main_thread(AppHandle& app, F fn) {
  using R = std::invoke_result_t<F&, WindowManager*>;
  auto initiate = [&app](auto handler, F work) {
    using Handler = decltype(handler);
    struct Op {
      Handler handler;
      F work;
    };
    auto op = std::make_shared<Op>(Op{std::move(handler), std::move(work)});
    app.run_on_main([op, &app] {
      std::exception_ptr error;
      std::optional<R> value;
      try {
        value.emplace(op->work(app.windows()));
      } catch (...) {
        error = std::current_exception();
      }
      auto executor = asio::get_associated_executor(op->handler);
      asio::post(executor, [op, error, value = std::move(value)]() mutable {
        op->handler(error, value ? std::move(*value) : R{});
      });
    });
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
      std::move(initiate), asio::use_awaitable, std::move(fn));
}

}  // namespace kvt
