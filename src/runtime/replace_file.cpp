#include "runtime/replace_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>

#include "runtime/errno_text.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/write_all.hpp"

namespace kvt {
namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string suffix(16, '0');
  for (char& c : suffix) c = kDigits[static_cast<std::size_t>(digit(device))];
  return suffix;
}

// A new file beside `path`, created here and nowhere else (O_EXCL); its mode follows the umask
// like any file the program creates.
Result<UniqueFd> create_staging(const fs::path& path, fs::path& staging) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    staging = path.string() + ".kvt-" + random_suffix() + ".tmp";
    UniqueFd fd(::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) return fd;
    if (errno != EEXIST) return fail(errno_text(errno));
  }
  return fail(errno_text(EEXIST));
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

Status replace_file_synced(const fs::path& path, std::string_view bytes) {
  fs::path staging;
  KVT_TRY_ASSIGN(auto fd, create_staging(path, staging));
  auto written = [&]() -> Status {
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
