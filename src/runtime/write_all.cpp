/*
 * Writes a whole buffer to a file descriptor or socket by looping over partial writes. Both entry
 * points share one loop that takes the system call as a callable.
 */
#include "runtime/write_all.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/errno_text.hpp"

namespace kvt {
namespace {

template <class Write>
Status write_pieces(const char* data, std::size_t size, Write write) {
  while (size > 0) {
    const ssize_t n = write(data, size);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same piece is retried.
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  return write_pieces(bytes.data(), bytes.size(),
                      [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Status send_all(int fd, std::string_view bytes) {
  return write_pieces(bytes.data(), bytes.size(), [fd](const char* data, std::size_t size) {
    // MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of a SIGPIPE signal.
    return ::send(fd, data, size, MSG_NOSIGNAL);
  });
}

}  // namespace kvt
