/*
 * Turns an entry name into a path below the target folder, refusing names that start with a
 * separator or a drive letter, or that normalised_components rejects.
 */
#include "downloads/zip/entry_path.hpp"

#include "runtime/path_components.hpp"

namespace kvt::zip {
namespace {
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

std::optional<std::filesystem::path> entry_relative_path(std::string_view name) {
  if (!name.empty() && is_path_separator(name.front())) return std::nullopt;
  // Any ASCII letter followed by a colon counts, with or without a separator after it, e.g. "C:x"
  // or "d:/x".
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;

  const auto parts = normalised_components(name);
  if (!parts) return std::nullopt;
  std::filesystem::path relative;
  for (const auto part : *parts) relative /= std::filesystem::path(part);
  return relative;
}

bool is_directory_name(std::string_view name) {
  return !name.empty() && is_path_separator(name.back());
}

}  // namespace kvt::zip
