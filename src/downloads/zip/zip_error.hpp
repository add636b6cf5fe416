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

namespace kvt::zip {

// The operating system's text for an errno value.
std::string os_message(int error);

// Why a path holding a NUL byte is refused: the system would read it only up to the NUL.
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

}  // namespace kvt::zip
