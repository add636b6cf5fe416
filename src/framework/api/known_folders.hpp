#pragma once
// The user's folders on this platform, asked afresh on each call.

#include <filesystem>
#include <optional>

namespace kvt::known_folders {

// The user's profile folder: $HOME, else the password database's entry.
std::optional<std::filesystem::path> home();
// Roaming application data: $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// The Downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::optional<std::filesystem::path> downloads();
// Per-user runtime folder for sockets and locks: $XDG_RUNTIME_DIR, else the temporary folder.
std::filesystem::path runtime_dir();

}  // namespace kvt::known_folders
