/*
 * Resolves the user's standard folders from the XDG environment variables, the password database
 * and the user-dirs.dirs file, reading them again on every call. An environment value counts only
 * when it is an absolute path; otherwise each function falls back to a folder under home().
 * downloads() first finds the home folder, then looks in config_home()/user-dirs.dirs and expands
 * a leading $HOME against that home.
 */
#include "framework/api/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kvt::known_folders {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An unset, empty or relative value counts as absent, so XDG_CONFIG_HOME=conf falls back to
  // ~/.config.
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> config_home() {
  if (auto dir = absolute_env("XDG_CONFIG_HOME")) return dir;
  if (auto h = home()) return *h / ".config";
  return std::nullopt;
}

// Reads XDG_DOWNLOAD_DIR="$HOME/…" from user-dirs.dirs, the format xdg-user-dirs writes.
std::optional<std::filesystem::path> user_dirs_download(const std::filesystem::path& home_dir) {
  auto config = config_home();
  if (!config) return std::nullopt;
  // When the file is missing the stream fails, the loop never runs and the result is nullopt.
  std::ifstream file(*config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(file, line)) {
    if (!line.starts_with(key) || !line.ends_with('"')) continue;
    // Drops the key and the closing quote: XDG_DOWNLOAD_DIR="$HOME/Dl" leaves $HOME/Dl.
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // substr(5) removes the five characters of "$HOME", so $HOME/Dl becomes home_dir + "/Dl";
    // values starting with neither $HOME nor / are skipped.
    if (value.starts_with("$HOME")) return home_dir.string() + value.substr(5);
    if (value.starts_with('/')) return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home() {
  if (auto dir = absolute_env("HOME")) return dir;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> data_home() {
  if (auto dir = absolute_env("XDG_DATA_HOME")) return dir;
  if (auto h = home()) return *h / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> downloads() {
  auto h = home();
  if (!h) return std::nullopt;
  if (auto dir = user_dirs_download(*h)) return dir;
  return *h / "Downloads";
}

std::filesystem::path runtime_dir() {
  if (auto dir = absolute_env("XDG_RUNTIME_DIR")) return *dir;
  return std::filesystem::temp_directory_path();
}

}  // namespace kvt::known_folders
