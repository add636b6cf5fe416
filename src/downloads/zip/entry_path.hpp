#pragma once
// Where an entry may land: names are checked so that nothing is written outside the target.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kvt::zip {

// The entry name as a path relative to the target folder, or nothing when the name is
// absolute, starts with a drive letter, or climbs above the target. Both "/" and "\" separate
// components; "." and ".." are resolved here, so the result never contains them.
std::optional<std::filesystem::path> entry_relative_path(std::string_view name);

// A directory entry's name ends with a separator.
bool is_directory_name(std::string_view name);

}  // namespace kvt::zip
