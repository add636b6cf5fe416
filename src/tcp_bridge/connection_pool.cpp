#include "tcp_bridge/connection_pool.hpp"

#include <optional>

#include "tcp_bridge/socket_address.hpp"
#include "tcp_bridge/socket_deadline.hpp"
#include "tcp_bridge/stale_connection.hpp"

namespace kvt {
namespace {

// Takes `gone` out of the pool when it is still pooled under its address; a newer connection
// that replaced it stays. Holds no connection's mutex, so it may wait for the table's lock.
Task<void> unpool(const TcpState& state, const SharedConnection& gone) {
  const std::string key = socket_address_text(gone->connection.peer_addr);
  ConnectionTable& table = *state.pool.connections;
  auto write = co_await table.lock.write();
  if (auto it = table.entries.find(key); it != table.entries.end() && it->second == gone) {
    table.entries.erase(it);
  }
}

}  // namespace

std::vector<std::string> host_connection_ids(const ConnectionMap& table,
                                             const std::string& target_key) {
  const std::string_view prefix = host_key_prefix(target_key);
  std::vector<std::string> keys;
  for (const auto& [key, connection] : table) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  return keys;
}

std::string pick_lru_connection(const std::vector<std::string>& keys, const ConnectionMap& table) {
  std::optional<std::string> oldest;
  SteadyClock::time_point oldest_use;
  for (const auto& key : keys) {
    auto it = table.find(key);
    if (it == table.end()) continue;
    auto held = it->second->lock.try_lock();
    if (!held) return key;  // busy counts as older than any connection whose time can be read
    const auto last_used = it->second->connection.last_used;
    held.reset();
    if (!oldest || last_used < oldest_use) {
      oldest = key;
      oldest_use = last_used;
    }
  }
  return oldest.value_or(std::string());
}

Task<Result<HeldConnection>> get_or_open_connection(const TcpState& state,
                                                    asio::ip::tcp::endpoint target,
                                                    SteadyClock::duration connect_limit) {
  ConnectionTable& table = *state.pool.connections;
  {
    auto read = co_await table.lock.read();
    auto it = table.entries.find(socket_address_text(target));
    if (it != table.entries.end()) {
      SharedConnection pooled = it->second;
      // Waits here, under the read lock, while an exchange runs on it; the mutex's queue is
      // first come, first served, and a reused connection keeps the hold for its exchange.
      LockGuard hold = co_await pooled->lock.lock();
      const TcpConnection& connection = pooled->connection;
      const bool reuse = !connection.in_use && connection.stream.is_open() &&
                         SteadyClock::now() - connection.last_used < state.pool.idle_timeout;
      if (reuse) co_return HeldConnection{std::move(pooled), std::move(hold)};
    }
  }
  auto open = open_pooled_connection(state, target, connect_limit);
  co_return co_await std::move(open);
}

Task<Result<HeldConnection>> open_pooled_connection(const TcpState& state,
                                                    asio::ip::tcp::endpoint target,
                                                    SteadyClock::duration connect_limit) {
  const std::string key = socket_address_text(target);
  ConnectionTable& table = *state.pool.connections;
  TcpSocket socket(state.app_handle.runtime().executor());
  // The system's own limit is minutes long: a service whose packets are dropped would leave the
  // page waiting without a sign.
  SocketDeadline deadline(co_await asio::this_coro::executor, socket, connect_limit);
  auto [connect_error] = co_await socket.async_connect(target);
  deadline.finish();
  if (deadline.timed_out(connect_error)) {
    co_return fail("TCP连接失败: " + std::make_error_code(std::errc::timed_out).message());
  }
  if (connect_error) co_return fail("TCP连接失败: " + connect_error.message());
  std::error_code option_error;
  socket.set_option(asio::ip::tcp::no_delay(true), option_error);
  if (option_error) {
    std::error_code ignored;
    socket.close(ignored);
    co_return fail("设置TCP_NODELAY失败: " + option_error.message());
  }
  auto fresh =
      std::make_shared<GuardedConnection>(new_connection_record(std::move(socket), target));
  // Nobody else knows it yet: the try cannot fail, no later request takes it first, and holding
  // it while the table's lock is awaited can block nobody.
  LockGuard hold = std::move(*fresh->lock.try_lock());

  auto write = co_await table.lock.write();
  const auto keys = host_connection_ids(table.entries, key);
  if (keys.size() >= state.pool.max_connections_per_host) {
    table.entries.erase(pick_lru_connection(keys, table.entries));
  }
  // Replaces a stale or busy connection under the same key.
  table.entries.insert_or_assign(key, fresh);
  co_return HeldConnection{std::move(fresh), std::move(hold), ConnectionOrigin::Opened};
}

Task<Result<HeldConnection>> hold_live_connection(const TcpState& state,
                                                  asio::ip::tcp::endpoint target,
                                                  SteadyClock::duration connect_limit) {
  auto take = get_or_open_connection(state, target, connect_limit);
  KVT_CO_TRY_ASSIGN(auto held, co_await std::move(take));
  if (held.origin == ConnectionOrigin::Opened ||
      !connection_is_stale(held.shared->connection.stream)) {
    co_return std::move(held);
  }
  auto discard = discard_connection(state, std::move(held));
  co_await std::move(discard);
  auto open = open_pooled_connection(state, target, connect_limit);
  co_return co_await std::move(open);
}

Task<void> discard_connection(const TcpState& state, HeldConnection held) {
  TcpSocket& stream = held.shared->connection.stream;
  std::error_code ignored;
  stream.shutdown(asio::socket_base::shutdown_both, ignored);
  stream.close(ignored);  // a request waiting for this connection finds it closed
  held.hold.release();    // the table's lock is never waited for under a connection's mutex
  auto gone = unpool(state, held.shared);
  co_await std::move(gone);
}

}  // namespace kvt
