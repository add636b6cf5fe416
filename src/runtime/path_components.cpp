/*
 * Splits a path at either separator and folds "." and ".." into a stack of components.
 */
#include "runtime/path_components.hpp"

namespace kvt {

std::optional<std::vector<std::string_view>> normalised_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The <= also reads the part after the last separator. For example, "a/../b" gives {"b"}, and
  // "../a" gives nothing.
  while (start <= path.size()) {
    std::size_t stop = start;
    while (stop < path.size() && !is_path_separator(path[stop])) ++stop;
    const std::string_view part = path.substr(start, stop - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = stop + 1;
  }
  return parts;
}

}  // namespace kvt
