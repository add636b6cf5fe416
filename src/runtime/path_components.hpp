#pragma once
// One reading of a path's text, without touching the disk: "/" and "\" both separate, empty and
// "." components drop out, ".." removes the component before it.

#include <optional>
#include <string_view>
#include <vector>

namespace kvt {

// The components left after normalising; nothing when a ".." climbs above the start. A leading
// separator is not reported: the caller decides what an absolute path means to it.
std::optional<std::vector<std::string_view>> normalised_components(std::string_view path);

inline bool is_path_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace kvt
