#pragma once
// Whether a pooled connection is still fit to carry a new exchange.

#include "tcp_bridge/tcp_socket.hpp"

namespace kvt {

// True when the peer has closed or reset the connection, or when bytes wait in it that no
// exchange asked for (the late tail of an earlier reply): the next reply read from it would
// begin with them. Looks without waiting and without reading.
bool connection_is_stale(TcpSocket& socket);

}  // namespace kvt
