#include "downloads/zip/entry_path.hpp"

#include <vector>

namespace kvt::zip {
namespace {
bool is_separator(char c) {
  return c == '/' || c == '\\';
}
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

std::optional<std::filesystem::path> entry_relative_path(std::string_view name) {
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !is_separator(name[stop])) ++stop;
    const std::string_view part = name.substr(start, stop - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = stop + 1;
  }
  std::filesystem::path relative;
  for (const auto part : parts) relative /= std::filesystem::path(part);
  return relative;
}

bool is_directory_name(std::string_view name) {
  return !name.empty() && is_separator(name.back());
}

}  // namespace kvt::zip
