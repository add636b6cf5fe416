#pragma once
// The bridge's registered state: the pool of open connections, keyed by the peer's socket
// address, and the ids of the connections that carried a successful exchange.
//
// Lock order, never reversed: the table's read/write lock, then one connection's mutex, then the
// mutex of `active_connections`. Under the write lock connection mutexes are only tried.

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/app_handle.hpp"
#include "runtime/async_lock.hpp"
#include "tcp_bridge/tcp_socket.hpp"

namespace kvt {

using SteadyClock = std::chrono::steady_clock;

struct TcpConnection {
  TcpSocket stream;  // connected, no-delay on
  std::string id;
  SteadyClock::time_point last_used;
  asio::ip::tcp::endpoint peer_addr;
  bool in_use = false;  // true while an exchange holds the connection's mutex
};

// One pooled connection and its mutex; `connection` is read or written only under `lock`. The
// socket closes when the last handle (the table's, or a request's) is released.
struct GuardedConnection {
  explicit GuardedConnection(TcpConnection c) : connection(std::move(c)) {}
  AsyncMutex lock;
  TcpConnection connection;
};
using SharedConnection = std::shared_ptr<GuardedConnection>;
using ConnectionMap = std::unordered_map<std::string, SharedConnection>;

struct ConnectionTable {
  AsyncRwLock lock;
  ConnectionMap entries;  // only under `lock`
};

// The pool part: a copyable view whose table is shared, so the sweep sees what the commands see.
struct TcpPool {
  std::size_t max_connections_per_host = 3;
  std::shared_ptr<ConnectionTable> connections = std::make_shared<ConnectionTable>();
  SteadyClock::duration idle_timeout = std::chrono::seconds(30);
};

struct ActiveConnections {
  std::mutex mutex;  // held only for a look-up, insert, removal or copy
  std::unordered_map<std::string, asio::ip::tcp::endpoint> by_id;
};

struct TcpState {
  static constexpr std::string_view kStateName = "TcpState";
  AppHandle& app_handle;
  TcpPool pool;
  std::shared_ptr<ActiveConnections> active_connections = std::make_shared<ActiveConnections>();
};

TcpState new_tcp_state(AppHandle& app);
TcpConnection new_connection_record(TcpSocket stream, asio::ip::tcp::endpoint peer);

// One pass of the idle sweep: drops every connection unused for longer than the idle time,
// skipping connections whose mutex is held.
Task<void> sweep_idle_connections(const TcpPool& pool);
// A pass at once, then one every 60 seconds, for the life of the process.
Task<void> reap_idle_connections(TcpPool pool);

// Builds the state, starts the sweep on its pool, then registers the state.
void install_tcp_state(AppHandle& app);

}  // namespace kvt
