#include "tcp_bridge/stale_connection.hpp"

#include <poll.h>

#include <cerrno>

namespace kvt {

bool connection_is_stale(TcpSocket& socket) {
  if (!socket.is_open()) return true;
  // Between exchanges nothing is due: readable means unread bytes or the peer's close, and
  // POLLRDHUP reports a close even behind unread bytes.
  pollfd watched{socket.native_handle(), POLLIN | POLLRDHUP, 0};
  int ready = 0;
  do {
    ready = ::poll(&watched, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && watched.revents != 0;
}

}  // namespace kvt
