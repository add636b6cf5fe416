#pragma once
// Replacing a file whole so that a crash or a power loss leaves either the old content or the
// new one: written beside it, synced, renamed over it, and the rename synced with its folder.

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace kvt {

// Every byte of `bytes` at `path`, or the system's text of the step that failed; no staging file
// is left behind either way.
Status replace_file_synced(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kvt
