#pragma once
// The records exchanged with the page's TCP client: the request and its target as they arrive,
// the answer as it leaves.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command.hpp"
#include "runtime/result.hpp"

namespace kvt {

// The `api` argument of `tcp_request_command`. `command` is a caller's label, only logged.
struct ApiRequest {
  std::string command;
  Json data;
};

// The target of one exchange.
struct TcpConfig {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> request_data;
  std::optional<std::uint64_t> read_timeout;  // seconds
  std::optional<std::string>
      connection_id;  // accepted, never used: the address picks the connection
};

struct TcpResponseData {
  std::string addr;
  std::string message;
  std::string response;
  std::uint64_t response_length = 0;
  std::string response_type;
};

struct ApiResponse {
  bool success = false;
  std::optional<TcpResponseData> data;
  std::optional<std::string> error_message;
  std::optional<std::string> connection_id;

  static ApiResponse failure(std::string message);
  static ApiResponse delivered(TcpResponseData data, std::string connection_id);
};

// Both accept the object form and the array form; the error is the reader's description, e.g.
// "missing field `port`" or "invalid length 4, expected struct TcpConfig with 5 elements".
Result<ApiRequest> decode_api_request(const Json& value);
Result<TcpConfig> decode_tcp_config(const Json& value);

// Members absent from the response are left out, never written as null. By value, so that a
// reply of megabytes can be moved in instead of copied.
Json to_json(TcpResponseData data);
Json to_json(ApiResponse response);
// Compact text with the members in the order success, data, error_message, connection_id.
std::string serialize_api_response(const ApiResponse& response);

}  // namespace kvt
