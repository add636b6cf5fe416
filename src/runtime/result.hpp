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

}  // namespace kvt
