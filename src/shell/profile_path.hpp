#pragma once
// Path checks of the safe delete: a path sent by the page may name only something inside the
// user's profile folder, judged first on the text and then on the real, link-resolved path.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kvt {

// Splits on "/" and "\", drops "." and lets ".." remove the component before it, without
// touching the disk. Nothing for a relative path or one whose ".." climbs above the root.
std::optional<std::vector<std::string>> normalised_absolute_components(std::string_view path);

// True when `inner` has every component of `outer` as its first components.
bool starts_with_components(const std::vector<std::string>& inner,
                            const std::vector<std::string>& outer);
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace kvt
