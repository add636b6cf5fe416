/*
 * Formats endpoints as pool keys and cuts a key down to its address part.
 */
#include "tcp_bridge/socket_address.hpp"

namespace kvt {

std::string socket_address_text(const asio::ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string port = std::to_string(endpoint.port());
  if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
  return address.to_string() + ":" + port;
}

std::string_view host_key_prefix(std::string_view key) {
  // The last colon is taken, since IPv6 addresses contain colons: "[::1]:80" gives "[::1]:".
  const auto colon = key.rfind(':');
  return colon == std::string_view::npos ? key : key.substr(0, colon + 1);
}

}  // namespace kvt
