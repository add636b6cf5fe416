#pragma once
// Whether a pooled connection is still worth sending on.

#include "tcp_bridge/tcp_socket.hpp"

namespace kvt {

// True when the peer has closed its side of the connection, or reset it. Looks without waiting
// and without reading, so reply bytes that arrived late stay in the socket.
bool peer_has_closed(TcpSocket& socket);

}  // namespace kvt
