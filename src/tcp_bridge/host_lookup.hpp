#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

#include "runtime/result.hpp"
#include "runtime/runtime.hpp"

namespace kvt {

// An address literal as it stands; a host name through the system's look-up on the blocking
// pool, taking the first address. Errors: "解析主机失败: …", "无法解析主机: {host}".
Task<Result<asio::ip::tcp::endpoint>> resolve_target(Runtime& runtime, std::string host,
                                                     std::uint16_t port);

}  // namespace kvt
