#pragma once
// Taking a connection from the pool, or opening one and adding it under the per-address limit.

#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt {

// Whether a connection came from the pool or was opened for the request: only a pooled one can
// have been closed by the peer before the request is sent.
enum class ConnectionOrigin { Pooled, Opened };

struct TakenConnection {
  SharedConnection shared;
  ConnectionOrigin origin;
};

// A connection to `target` and the hold on its mutex, for one exchange.
struct HeldConnection {
  SharedConnection shared;
  LockGuard hold;
};

// A pooled connection to `target`: the pooled one when it is idle and was used less than the
// idle time ago, else a new one that replaces it. Errors: "TCP连接失败: …",
// "设置TCP_NODELAY失败: …". The caller locks the connection for its exchange.
Task<Result<TakenConnection>> get_or_open_connection(const TcpState& state,
                                                     asio::ip::tcp::endpoint target);

// A new connection to `target`, pooled under the per-address limit in place of whatever is pooled
// under its key. Errors as for get_or_open_connection.
Task<Result<SharedConnection>> open_pooled_connection(const TcpState& state,
                                                      asio::ip::tcp::endpoint target);

// The connection for one exchange, locked. A pooled connection that the peer has closed would
// never read the request: it leaves the pool, its id leaves the active connections, and a new
// connection takes its place, so the request goes out once, on a live connection.
Task<Result<HeldConnection>> hold_live_connection(const TcpState& state,
                                                  asio::ip::tcp::endpoint target);

// The keys of `table` that belong to the IP address of `target_key`, in the table's order.
std::vector<std::string> host_connection_ids(const ConnectionMap& table,
                                             const std::string& target_key);

// The key to evict among `keys`: the first whose connection is busy (its mutex cannot be taken),
// else the one with the earliest last use, the first met of equal times. The table's write lock
// must be held.
std::string pick_lru_connection(const std::vector<std::string>& keys, const ConnectionMap& table);

}  // namespace kvt
