/*
 * Compares paths by components: one splits an absolute path into normalised text, the other two
 * check that one path begins with another.
 */
#include "shell/profile_path.hpp"

#include <algorithm>
#include <string>

#include "runtime/path_components.hpp"

namespace kvt {

std::optional<std::vector<std::string>> normalised_absolute_components(std::string_view path) {
  // Only a path that starts with a separator counts as absolute; "home/x" or "" give nothing.
  if (path.empty() || !is_path_separator(path.front())) return std::nullopt;
  auto parts = normalised_components(path);
  if (!parts) return std::nullopt;
  return std::vector<std::string>(parts->begin(), parts->end());
}

bool starts_with_components(const std::vector<std::string>& inner,
                            const std::vector<std::string>& outer) {
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  // An outer path such as "/home/u/" ends in an empty element, which is skipped, so "/home/u/a"
  // still lies within it.
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace kvt
