#include "tcp_bridge/tcp_state.hpp"

#include <malloc.h>

#include <asio/steady_timer.hpp>
#include <vector>

#include "runtime/uuid.hpp"

namespace kvt {
namespace {

constexpr int kMappedBufferSize = 1 << 20;

}  // namespace

TcpState new_tcp_state(AppHandle& app) {
  return TcpState{app, TcpPool{}};
}

TcpConnection new_connection_record(TcpSocket stream, asio::ip::tcp::endpoint peer) {
  return TcpConnection{std::move(stream), new_uuid_v4(), SteadyClock::now(), peer, false};
}

Task<void> sweep_idle_connections(const TcpPool& pool) {
  ConnectionTable& table = *pool.connections;
  auto write = co_await table.lock.write();
  const auto now = SteadyClock::now();
  std::vector<std::string> idle;
  for (const auto& [key, guarded] : table.entries) {
    auto held = guarded->lock.try_lock();
    if (!held) continue;  // an exchange is running on it
    if (now - guarded->connection.last_used > pool.idle_timeout) idle.push_back(key);
  }
  for (const auto& key : idle) table.entries.erase(key);
}

Task<void> reap_idle_connections(TcpPool pool) {
  constexpr auto kPeriod = std::chrono::seconds(60);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next_pass = SteadyClock::now();
  for (;;) {
    co_await sweep_idle_connections(pool);
    next_pass += kPeriod;
    timer.expires_at(next_pass);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

void install_tcp_state(AppHandle& app) {
  // A reply may be ten megabytes, and the page channel makes texts of it as large. glibc would
  // raise its mapping threshold past such buffers once the first is freed and then serve them
  // from its heaps, which keep their pages: the process grew by tens of megabytes with every
  // large reply. A fixed threshold keeps every buffer of a megabyte or more mapped on its own and
  // unmapped when freed.
  ::mallopt(M_MMAP_THRESHOLD, kMappedBufferSize);
  auto state = std::make_shared<TcpState>(new_tcp_state(app));
  app.runtime().spawn(reap_idle_connections(state->pool));
  app.states().manage(std::move(state));
}

}  // namespace kvt
