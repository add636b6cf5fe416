/*
 * Creates each folder along the normalised path with mode 0700, then checks that the whole path is
 * a folder.
 */
#include "runtime/private_folder.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "runtime/errno_text.hpp"

namespace kvt {
namespace fs = std::filesystem;

Status create_private_folders(const fs::path& path) {
  fs::path partial;
  for (const fs::path& part : path.lexically_normal()) {
    partial /= part;
    if (part.empty() || part == "/") continue;
    // EEXIST is accepted even when the entry is a file; for the last component the stat check
    // below catches that.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(errno_text(errno));
  }
  struct stat made {};
  if (::stat(path.c_str(), &made) != 0) return fail(errno_text(errno));
  if (!S_ISDIR(made.st_mode)) return fail(errno_text(ENOTDIR));
  return {};
}

}  // namespace kvt
