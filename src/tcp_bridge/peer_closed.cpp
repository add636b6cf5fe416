#include "tcp_bridge/peer_closed.hpp"

#include <poll.h>

#include <cerrno>

namespace kvt {

bool peer_has_closed(TcpSocket& socket) {
  if (!socket.is_open()) return true;
  // POLLRDHUP reports the peer's close even behind unread bytes, which a peek would not see.
  pollfd watched{socket.native_handle(), POLLIN | POLLRDHUP, 0};
  int ready = 0;
  do {
    ready = ::poll(&watched, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace kvt
