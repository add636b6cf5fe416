#pragma once
// Errors cross every boundary of the native side as values: a result holds either the value
// or the plain text that reaches the page.

#include <string>
#include <tl/expected.hpp>

namespace kvt {

template <class T>
using Result = tl::expected<T, std::string>;

using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

// Moves the value of `result` into `target`, or leaves `target` alone and passes the error on:
//   case kHost: return store(read_string(value), config.host);
// Values that need converting first go through `result.map(...)`.
template <class T, class Target>
Status store(Result<T> result, Target& target) {
  if (!result) return fail(std::move(result.error()));
  target = std::move(*result);
  return {};
}

}  // namespace kvt
