#pragma once
// The text form of a peer's socket address, which keys the pool and is reported to the page:
// "192.0.2.1:9000", or "[2001:db8::1]:9000" for IPv6.

#include <asio/ip/tcp.hpp>
#include <string>
#include <string_view>

namespace kvt {

std::string socket_address_text(const asio::ip::tcp::endpoint& endpoint);

// The key's address part with the colon before the port ("10.0.0.1:", "[::1]:"): every key that
// begins with it belongs to the same IP address.
std::string_view host_key_prefix(std::string_view key);

}  // namespace kvt
