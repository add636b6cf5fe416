#pragma once
// Taking a connection from the pool, or opening one and adding it under the per-address limit.

#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt {

// Whether a connection came from the pool or was opened for the request: only a pooled one can
// have gone stale before the request is sent.
enum class ConnectionOrigin { Pooled, Opened };

// A connection to `target` and the hold on its mutex, for one exchange.
struct HeldConnection {
  SharedConnection shared;
  LockGuard hold;
  ConnectionOrigin origin = ConnectionOrigin::Pooled;
};

// A pooled connection to `target`, already locked for the caller's exchange: the pooled one when
// it is idle, open and was used less than the idle time ago, else a new one that replaces it.
// The mutex taken to test the pooled one is kept, so waiters take it in the order they came.
// A new connection that is not made within `connect_limit` fails as not made.
// Errors: "TCP连接失败: …", "设置TCP_NODELAY失败: …".
Task<Result<HeldConnection>> get_or_open_connection(const TcpState& state,
                                                    asio::ip::tcp::endpoint target,
                                                    SteadyClock::duration connect_limit);

// A new connection to `target`, locked before it is pooled under the per-address limit in place
// of whatever is pooled under its key. Errors as for get_or_open_connection.
Task<Result<HeldConnection>> open_pooled_connection(const TcpState& state,
                                                    asio::ip::tcp::endpoint target,
                                                    SteadyClock::duration connect_limit);

// The connection for one exchange, locked. A pooled connection that has gone stale (the peer
// closed it, or the late tail of an earlier reply waits in it) would give the request no answer
// of its own: it is closed and leaves the pool, and a new connection takes its place, so the
// request goes out once and reads only its own reply. Its id stays among the active
// connections.
Task<Result<HeldConnection>> hold_live_connection(const TcpState& state,
                                                  asio::ip::tcp::endpoint target,
                                                  SteadyClock::duration connect_limit);

// Closes a connection whose reply was cut short, so that the rest of that reply can never be read
// as the answer to another request, then releases it and takes it out of the pool. Its id stays
// among the active connections.
Task<void> discard_connection(const TcpState& state, HeldConnection held);

// The keys of `table` that belong to the IP address of `target_key`, in the table's order.
std::vector<std::string> host_connection_ids(const ConnectionMap& table,
                                             const std::string& target_key);

// The key to evict among `keys`: the first whose connection is busy (its mutex cannot be taken),
// else the one with the earliest last use, the first met of equal times. The table's write lock
// must be held.
std::string pick_lru_connection(const std::vector<std::string>& keys, const ConnectionMap& table);

}  // namespace kvt
