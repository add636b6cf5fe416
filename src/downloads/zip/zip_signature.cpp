/*
 * Checks whether a file starts with a ZIP local-header, end-record or data-descriptor signature,
 * reading only its first four bytes through plain POSIX calls; a file that cannot be opened or is
 * shorter than four bytes is not ZIP.
 */
#include "downloads/zip/zip_signature.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "runtime/unique_fd.hpp"

namespace kvt {

bool is_zip_file(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return false;
  std::array<std::uint8_t, 4> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(file.get(), head.data() + got, head.size() - got);
    // A read cut short by a signal is retried; any other error, or end of file, leaves the loop
    // with got still short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < head.size()) return false;
  // The bytes are read little-endian; head[3] is cast before its shift by 24 so a high byte
  // doesn't overflow a signed int.
  const std::uint32_t signature =
      head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  return signature == 0x04034b50 || signature == 0x06054b50 || signature == 0x08074b50;
}

}  // namespace kvt
