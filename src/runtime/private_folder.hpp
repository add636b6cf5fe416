#pragma once
// Folders that only their user may enter: the program's data folders hold the account tokens.

#include <filesystem>

#include "runtime/result.hpp"

namespace kvt {

// Creates `path` and its missing parents with mode 0700; folders that exist keep their mode.
// Fails with the system's text of the first step that failed.
Status create_private_folders(const std::filesystem::path& path);

}  // namespace kvt
