#include "downloads/file_names.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

#include "runtime/uuid.hpp"

namespace kvt {

std::string_view last_name_piece(std::string_view text) {
  const auto cut = text.find_last_of("/\\:");
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

namespace {

constexpr std::string_view kStagingSuffix = ".kvt-part";
constexpr std::size_t kNameMaxBytes = 255;  // what Linux file systems take for one name

// FNV-1a: the same short tag for the same name in every run.
std::uint32_t name_tag(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

}  // namespace

std::string staging_path_of(const std::string& target_path) {
  const auto slash = target_path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(target_path).substr(start);
  if (name.size() + kStagingSuffix.size() <= kNameMaxBytes)
    return target_path + std::string(kStagingSuffix);
  // A name already as long as the file system takes: cut at a whole UTF-8 character, with a tag
  // of the whole name so that two long names sharing their start stage apart.
  std::array<char, 10> tag{};
  std::snprintf(tag.data(), tag.size(), "-%08x", name_tag(name));
  std::size_t keep = kNameMaxBytes - kStagingSuffix.size() - 9;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return target_path.substr(0, start) + std::string(name.substr(0, keep)) + tag.data() +
         std::string(kStagingSuffix);
}

bool is_plain_file_name(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != "..";
}

std::string file_name_from_url(std::string_view url) {
  const std::string_view before_query = url.substr(0, url.find('?'));
  const std::string_view piece = last_name_piece(before_query);
  if (is_plain_file_name(piece)) return std::string(piece);
  return "download_" + new_uuid_v4();
}

std::pair<std::string, std::string> split_file_name(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (!is_plain_file_name(last)) return {};
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(last), {}};
  return {std::string(last.substr(0, dot)), std::string(last.substr(dot))};
}

std::string format_size(std::uint64_t bytes) {
  static constexpr std::array<const char*, 6> kUnits = {"B", "KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return text.data();
}

}  // namespace kvt
