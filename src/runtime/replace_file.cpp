#include "runtime/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "runtime/errno_text.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/write_all.hpp"

namespace kvt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingSuffix = ".kvt-staging.tmp";

// "<name>.kvt-<16 hex digits>.tmp": what a crashed save of `name` left before staging files
// had one name per target.
bool is_random_staging_of(std::string_view candidate, std::string_view name) {
  constexpr std::string_view kInfix = ".kvt-";
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kDigits = 16;
  if (candidate.size() != name.size() + kInfix.size() + kDigits + kEnd.size()) return false;
  if (!candidate.starts_with(name) || !candidate.substr(name.size()).starts_with(kInfix) ||
      !candidate.ends_with(kEnd)) {
    return false;
  }
  const std::string_view digits = candidate.substr(name.size() + kInfix.size(), kDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_random_staging_leftovers(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string name = path.filename().string();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (is_random_staging_of(it->path().filename().string(), name)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// The replaced file's permission bits where they allow less than `mode`.
mode_t mode_for(const fs::path& path, mode_t mode) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    return mode & existing.st_mode & 07777;
  }
  return mode;
}

Status sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(errno_text(errno));
  }
  return {};
}

// The folder's entry for the renamed file reaches the disk only with the folder itself.
Status sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(errno_text(errno));
  return sync_fd(fd.get());
}

}  // namespace

fs::path staging_path_for(const fs::path& path) {
  return path.string() + std::string(kStagingSuffix);
}

Status replace_file_synced(const fs::path& path, std::string_view bytes, mode_t mode) {
  remove_random_staging_leftovers(path);
  const fs::path staging = staging_path_for(path);
  const mode_t final_mode = mode_for(path, mode);
  // O_NOFOLLOW: a link planted under the staging name is refused, not written through.
  UniqueFd fd(
      ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, final_mode));
  if (!fd) return fail(errno_text(errno));
  auto written = [&]() -> Status {
    // A staging file left by a crash keeps its old mode through O_TRUNC.
    if (::fchmod(fd.get(), final_mode) != 0) return fail(errno_text(errno));
    KVT_TRY(write_all(fd.get(), bytes));
    KVT_TRY(sync_fd(fd.get()));
    KVT_TRY(fd.close());
    if (::rename(staging.c_str(), path.c_str()) != 0) return fail(errno_text(errno));
    return {};
  }();
  if (!written) {
    fd.reset();
    ::unlink(staging.c_str());
    return written;
  }
  return sync_folder(path.parent_path());
}

}  // namespace kvt
