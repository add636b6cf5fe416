#include "tcp_bridge/connection_pool.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <optional>

#include "tcp_bridge/peer_closed.hpp"
#include "tcp_bridge/socket_address.hpp"

namespace kvt {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Takes `closed` out of the pool when it is still pooled under `key`, and `id` out of the active
// connections. Holds no connection's mutex, so it may wait for the table's lock.
Task<void> retire_closed_connection(const TcpState& state, const std::string& key,
                                    const SharedConnection& closed, const std::string& id) {
  ConnectionTable& table = *state.pool.connections;
  auto write = co_await table.lock.write();
  if (auto it = table.entries.find(key); it != table.entries.end() && it->second == closed) {
    table.entries.erase(it);
  }
  std::lock_guard lock(state.active_connections->mutex);
  state.active_connections->by_id.erase(id);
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

Task<Result<TakenConnection>> get_or_open_connection(const TcpState& state,
                                                     asio::ip::tcp::endpoint target) {
  ConnectionTable& table = *state.pool.connections;
  {
    auto read = co_await table.lock.read();
    auto it = table.entries.find(socket_address_text(target));
    if (it != table.entries.end()) {
      SharedConnection pooled = it->second;
      bool reuse = false;
      {
        // Waits here, under the read lock, while an exchange runs on it.
        auto held = co_await pooled->lock.lock();
        const TcpConnection& connection = pooled->connection;
        reuse = !connection.in_use &&
                SteadyClock::now() - connection.last_used < state.pool.idle_timeout;
      }
      if (reuse) co_return TakenConnection{std::move(pooled), ConnectionOrigin::Pooled};
    }
  }
  auto open = open_pooled_connection(state, target);
  KVT_CO_TRY_ASSIGN(auto opened, co_await std::move(open));
  co_return TakenConnection{std::move(opened), ConnectionOrigin::Opened};
}

Task<Result<SharedConnection>> open_pooled_connection(const TcpState& state,
                                                      asio::ip::tcp::endpoint target) {
  const std::string key = socket_address_text(target);
  ConnectionTable& table = *state.pool.connections;
  asio::ip::tcp::socket socket(state.app_handle.runtime().executor());
  auto [connect_error] = co_await socket.async_connect(target, kAsTuple);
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

  auto write = co_await table.lock.write();
  const auto keys = host_connection_ids(table.entries, key);
  if (keys.size() >= state.pool.max_connections_per_host) {
    table.entries.erase(pick_lru_connection(keys, table.entries));
  }
  // Replaces a stale or busy connection under the same key.
  table.entries.insert_or_assign(key, fresh);
  co_return fresh;
}

Task<Result<HeldConnection>> hold_live_connection(const TcpState& state,
                                                  asio::ip::tcp::endpoint target) {
  auto take = get_or_open_connection(state, target);
  KVT_CO_TRY_ASSIGN(auto taken, co_await std::move(take));
  LockGuard hold = co_await taken.shared->lock.lock();
  HeldConnection held{std::move(taken.shared), std::move(hold)};
  if (taken.origin == ConnectionOrigin::Opened ||
      !peer_has_closed(held.shared->connection.stream)) {
    co_return std::move(held);
  }

  const std::string id = held.shared->connection.id;
  held.hold.release();  // the table's lock is never waited for under a connection's mutex
  auto retire = retire_closed_connection(state, socket_address_text(target), held.shared, id);
  co_await std::move(retire);
  auto open = open_pooled_connection(state, target);
  KVT_CO_TRY_ASSIGN(auto opened, co_await std::move(open));
  held.shared = std::move(opened);
  held.hold = co_await held.shared->lock.lock();
  co_return std::move(held);
}

}  // namespace kvt
