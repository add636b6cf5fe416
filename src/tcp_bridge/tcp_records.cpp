/*
 * Decodes the page's ApiRequest and TcpConfig from JSON, accepting either an object keyed by field
 * name or an array in field order, and turns an ApiResponse back into JSON. Both decoders use the
 * same error wording: invalid length, missing field, type mismatch, invalid value. Config fields
 * are read by position through one switch indexed like kTcpConfigFields, so the array and object
 * paths share the same readers.
 */
#include "tcp_bridge/tcp_records.hpp"

#include <array>
#include <limits>
#include <string_view>

namespace kvt {
namespace {

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return fail(type_mismatch(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  return read_string(value).map([](std::string text) { return std::optional(std::move(text)); });
}

// An integer that fits `max`; `name` is the reader's name of the type (u16, u64).
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view name) {
  const std::string expected(name);
  if (!value.is_number_integer()) return fail(type_mismatch(value, expected));
  // An unsigned JSON integer is never negative; a signed one is checked before the unsigned read,
  // so -1 fails as an invalid value instead of wrapping.
  const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
  if (negative || value.get<std::uint64_t>() > max) {
    return fail("invalid value: integer `" + value.dump() + "`, expected " + expected);
  }
  return value.get<std::uint64_t>();
}

// Values up to 65535 pass; 70000 fails as an invalid value for u16.
Result<std::uint16_t> read_port(const Json& value) {
  return read_unsigned(value, std::numeric_limits<std::uint16_t>::max(), "u16")
      .map([](std::uint64_t number) { return static_cast<std::uint16_t>(number); });
}

Result<std::optional<std::uint64_t>> read_optional_seconds(const Json& value) {
  if (value.is_null()) return std::optional<std::uint64_t>();
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64")
      .map([](std::uint64_t number) { return std::optional(number); });
}

// The order gives each field its index in read_tcp_config_field and its position in the array
// form.
constexpr std::array<std::string_view, 5> kTcpConfigFields = {"host", "port", "request_data",
                                                              "read_timeout", "connection_id"};

// Reads field `index` of TcpConfig from `value` into `config`.
Status read_tcp_config_field(std::size_t index, const Json& value, TcpConfig& config) {
  switch (index) {
    case 0: {
      KVT_TRY_ASSIGN(config.host, read_string(value));
      break;
    }
    case 1: {
      KVT_TRY_ASSIGN(config.port, read_port(value));
      break;
    }
    case 2: {
      KVT_TRY_ASSIGN(config.request_data, read_optional_string(value));
      break;
    }
    case 3: {
      KVT_TRY_ASSIGN(config.read_timeout, read_optional_seconds(value));
      break;
    }
    // Index 4, and any higher index, reads connection_id.
    default: {
      KVT_TRY_ASSIGN(config.connection_id, read_optional_string(value));
      break;
    }
  }
  return {};
}

}  // namespace

ApiResponse ApiResponse::failure(std::string message) {
  ApiResponse response;
  response.error_message = std::move(message);
  return response;
}

ApiResponse ApiResponse::delivered(TcpResponseData data, std::string connection_id) {
  ApiResponse response;
  response.success = true;
  response.data = std::move(data);
  response.connection_id = std::move(connection_id);
  return response;
}

Result<ApiRequest> decode_api_request(const Json& value) {
  ApiRequest request;
  if (value.is_array()) {
    // The array form reads the command before checking the length, so [5] fails as a type mismatch
    // while ["x"] fails as invalid length 1.
    if (value.empty()) return fail(invalid_length(0, "struct ApiRequest with 2 elements"));
    return read_string(value[0]).and_then([&](std::string command) -> Result<ApiRequest> {
      if (value.size() < 2) return fail(invalid_length(1, "struct ApiRequest with 2 elements"));
      if (value.size() > 2) return fail(invalid_length(value.size(), "fewer elements in array"));
      return ApiRequest{std::move(command), value[1]};
    });
  }
  if (!value.is_object()) return fail(type_mismatch(value, "struct ApiRequest"));
  // A present command is read before data is looked up, so a non-string command is reported before
  // a missing data field, and a missing command before a missing data.
  auto command_it = value.find("command");
  if (command_it != value.end()) {
    KVT_TRY_ASSIGN(auto command, read_string(*command_it));
    request.command = std::move(command);
  }
  auto data_it = value.find("data");
  if (command_it == value.end()) return fail(missing_field("command"));
  if (data_it == value.end()) return fail(missing_field("data"));
  request.data = *data_it;
  return request;
}

Result<TcpConfig> decode_tcp_config(const Json& value) {
  TcpConfig config;
  if (value.is_array()) {
    for (std::size_t i = 0; i < kTcpConfigFields.size(); ++i) {
      // Fields are read in order, so ["h", 1] fails at index 2 with invalid length 2; extra
      // elements fail only after all five are read.
      if (i >= value.size()) return fail(invalid_length(i, "struct TcpConfig with 5 elements"));
      KVT_TRY(read_tcp_config_field(i, value[i], config));
    }
    if (value.size() > kTcpConfigFields.size()) {
      return fail(invalid_length(value.size(), "fewer elements in array"));
    }
    return config;
  }
  if (!value.is_object()) return fail(type_mismatch(value, "struct TcpConfig"));
  // Presence is checked after reading, so a wrongly typed field fails before a missing host or
  // port is reported.
  for (std::size_t i = 0; i < kTcpConfigFields.size(); ++i) {
    auto it = value.find(kTcpConfigFields[i]);
    if (it == value.end()) continue;
    KVT_TRY(read_tcp_config_field(i, *it, config));
  }
  // Only the first two members are required; the optional ones mean absent when missing.
  for (std::size_t i = 0; i < 2; ++i) {
    if (!value.contains(kTcpConfigFields[i])) return fail(missing_field(kTcpConfigFields[i]));
  }
  return config;
}

Json to_json(TcpResponseData data) {
  // Json objects keep their members sorted by name, the order the page expects here.
  Json out = Json::object();
  out["addr"] = std::move(data.addr);
  out["message"] = std::move(data.message);
  out["response"] = std::move(data.response);
  out["response_length"] = data.response_length;
  out["response_type"] = std::move(data.response_type);
  return out;
}

// Only present optional members are written; a failure carries success false and its
// error_message.
Json to_json(ApiResponse response) {
  Json out = Json::object();
  out["success"] = response.success;
  if (response.data) out["data"] = to_json(std::move(*response.data));
  if (response.error_message) out["error_message"] = std::move(*response.error_message);
  if (response.connection_id) out["connection_id"] = std::move(*response.connection_id);
  return out;
}

// Dumps compact JSON text; the response is copied, since to_json takes its argument by value.
std::string serialize_api_response(const ApiResponse& response) {
  return to_json(response).dump();
}

}  // namespace kvt
