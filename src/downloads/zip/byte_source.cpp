/*
 * Random-access byte sources for the zip reader: a file descriptor read at absolute offsets with
 * pread, so no shared file position moves, or a buffer in memory; read_exact turns any short read
 * into an error.
 */
#include "downloads/zip/byte_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "downloads/zip/zip_error.hpp"
#include "runtime/errno_text.hpp"

namespace kvt::zip {

Result<FileSource> FileSource::from_descriptor(int fd) {
  struct stat info {};
  // The size is recorded once, at this call.
  if (::fstat(fd, &info) != 0) return fail(errno_text(errno));
  return FileSource(fd, static_cast<std::uint64_t>(info.st_size));
}

Result<std::size_t> FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so it loops; EINTR retries, and 0 (end of file) stops
  // with a short count.
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::size_t> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= bytes_.size()) return std::size_t{0};
  // Example: 100 bytes, offset 90 and a 32-byte span give 10.
  const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

Status read_exact(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
  KVT_TRY_ASSIGN(const std::size_t n, source.read_at(offset, out));
  if (n != out.size()) return fail("unexpected end of file");
  return {};
}

}  // namespace kvt::zip
