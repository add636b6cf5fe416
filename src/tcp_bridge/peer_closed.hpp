#pragma once
// Whether a pooled connection is still worth sending on.

#include <asio/ip/tcp.hpp>

namespace kvt {

// True when the peer has closed its side of the connection, or reset it. Looks without waiting
// and without reading, so reply bytes that arrived late stay in the socket.
bool peer_has_closed(asio::ip::tcp::socket& socket);

}  // namespace kvt
