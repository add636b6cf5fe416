#pragma once
// Taking a connection from the pool, or opening one and adding it under the per-address limit.

#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt {

// A pooled connection to `target`: the pooled one when it is idle and was used less than the
// idle time ago, else a new one that replaces it. Errors: "TCP连接失败: …",
// "设置TCP_NODELAY失败: …". The caller locks the connection for its exchange.
Task<Result<SharedConnection>> get_or_open_connection(const TcpState& state,
                                                      asio::ip::tcp::endpoint target);

// The keys of `table` that belong to the IP address of `target_key`, in the table's order.
std::vector<std::string> host_connection_ids(const ConnectionMap& table,
                                             const std::string& target_key);

// The key to evict among `keys`: the first whose connection is busy (its mutex cannot be taken),
// else the one with the earliest last use, the first met of equal times. The table's write lock
// must be held.
std::string pick_lru_connection(const std::vector<std::string>& keys, const ConnectionMap& table);

}  // namespace kvt
