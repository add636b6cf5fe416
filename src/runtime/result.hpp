#pragma once
// Errors cross every boundary of the native side as values: a result holds either the value
// or the plain text that reaches the page.

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace kvt {

template <class T>
using Result = tl::expected<T, std::string>;

using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

}  // namespace kvt

// Passing a failure on. C++ has no operator that returns early, so these spell it once:
//   KVT_TRY(write_all(fd, bytes));                        // any result: on failure, return it
//   KVT_TRY_ASSIGN(const int width, pixels(args));        // on success, `width` is the value
// The enclosing function returns a Result or Status; KVT_CO_TRY and KVT_CO_TRY_ASSIGN are the
// same for coroutines (co_return). KVT_TRY_ASSIGN is several statements: never an if's body
// without braces.
#define KVT_TRY(expr) KVT_TRY_CHECK_(return, expr, KVT_TRY_NAME_(__LINE__))
#define KVT_CO_TRY(expr) KVT_TRY_CHECK_(co_return, expr, KVT_TRY_NAME_(__LINE__))
#define KVT_TRY_ASSIGN(target, expr) KVT_TRY_ASSIGN_(return, target, expr, KVT_TRY_NAME_(__LINE__))
#define KVT_CO_TRY_ASSIGN(target, expr) \
  KVT_TRY_ASSIGN_(co_return, target, expr, KVT_TRY_NAME_(__LINE__))

#define KVT_TRY_JOIN_(a, b) a##b
#define KVT_TRY_NAME_(line) KVT_TRY_JOIN_(kvt_try_result_, line)
#define KVT_TRY_CHECK_(leave, expr, temp)                                        \
  do {                                                                           \
    if (auto&& temp = (expr); !temp) leave ::kvt::fail(std::move(temp.error())); \
  } while (false)
#define KVT_TRY_ASSIGN_(leave, target, expr, temp)       \
  auto&& temp = (expr);                                  \
  if (!temp) leave ::kvt::fail(std::move(temp.error())); \
  target = std::move(*temp)
