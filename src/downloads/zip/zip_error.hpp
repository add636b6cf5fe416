#pragma once
// The three kinds of reader error, each with its fixed prefix.

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace kvt::zip {

inline tl::unexpected<std::string> io_error(std::string_view detail) {
  return fail("i/o error: " + std::string(detail));
}
inline tl::unexpected<std::string> invalid_archive(std::string_view detail) {
  return fail("invalid Zip archive: " + std::string(detail));
}
inline tl::unexpected<std::string> unsupported_archive(std::string_view detail) {
  return fail("unsupported Zip archive: " + std::string(detail));
}

}  // namespace kvt::zip
