#pragma once
// The texts of system failures as the page and the console lines show them.

#include <string>
#include <string_view>

namespace kvt {

// The operating system's text for an errno value, e.g. "No such file or directory".
std::string errno_text(int error);

// Why a path holding a NUL byte is refused: the system would read it only up to the NUL, which
// names another file.
inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

inline bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

}  // namespace kvt
