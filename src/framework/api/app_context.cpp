/*
 * Parses and prints semantic versions of the form major.minor.patch with optional "-pre_release"
 * and "+build" parts. parse cuts the build at the first '+', then the pre-release at the first '-'
 * of what remains, then reads three dot-separated numbers; to_string adds each part back only when
 * it is non-empty.
 */
#include "framework/api/app_context.hpp"

#include <array>
#include <charconv>

namespace kvt {
namespace {

Result<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  // Rejects empty text and leading zeros such as "01"; "0" alone passes.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) {
    return fail("invalid version number: " + std::string(text));
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must consume the whole text, so "1x" or a sign fails, and a number above 64 bits
  // fails with an error.
  if (error != std::errc() || end != text.data() + text.size()) {
    return fail("invalid version number: " + std::string(text));
  }
  return value;
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = text.substr(dash + 1);
    text = text.substr(0, dash);
  }
  const std::array<std::uint64_t*, 3> parts = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return fail("version needs major.minor.patch");
    KVT_TRY_ASSIGN(auto number, parse_number(text.substr(0, dot)));
    *parts[i] = number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::string SemanticVersion::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

}  // namespace kvt
