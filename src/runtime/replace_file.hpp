#pragma once
// Replacing a file whole so that a crash or a power loss leaves either the old content or the
// new one: written beside it, synced, renamed over it, and the rename synced with its folder.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace kvt {

// Every byte of `bytes` at `path`, or the system's text of the step that failed; no staging file
// is left behind either way. The file gets `mode`, or the replaced file's own mode where that
// allows less. The staging file has one name per target, "<name>.kvt-staging.tmp", so a crash
// leaves at most one, which the next replacement reuses; leftovers of the earlier randomly
// named staging files ("<name>.kvt-<16 hex digits>.tmp") are removed too. One writer per
// target at a time: the callers replace a file only from the window thread.
Status replace_file_synced(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// The staging file's name for `path`.
std::filesystem::path staging_path_for(const std::filesystem::path& path);

}  // namespace kvt
