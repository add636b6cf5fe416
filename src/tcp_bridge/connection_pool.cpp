#include "tcp_bridge/connection_pool.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <optional>

#include "tcp_bridge/socket_address.hpp"

namespace kvt {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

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

Task<Result<SharedConnection>> get_or_open_connection(const TcpState& state,
                                                      asio::ip::tcp::endpoint target) {
  const std::string key = socket_address_text(target);
  ConnectionTable& table = *state.pool.connections;
  {
    auto read = co_await table.lock.read();
    auto it = table.entries.find(key);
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
      if (reuse) co_return pooled;
    }
  }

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

}  // namespace kvt
