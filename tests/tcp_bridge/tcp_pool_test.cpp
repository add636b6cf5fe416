/*
 * Unit tests for the connection-pool helpers: formatting endpoint keys, finding keys of the same
 * IP address, choosing a connection to evict, and sweeping idle connections. SyntheticPool builds
 * entries with unconnected sockets and back-dated last_used times, so choosing and sweeping can be
 * tested without a network. A connection counts as busy while its lock is held through try_lock.
 * The last tests run the sweep and the reaping task on a FakeApp runtime.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_app.hpp"
#include "run_task.hpp"
#include "tcp_bridge/connection_pool.hpp"
#include "tcp_bridge/socket_address.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;
using testing::run_task;

TEST(SocketAddressText, BracketsIpv6) {
  using asio::ip::make_address;
  using asio::ip::tcp;
  EXPECT_EQ(socket_address_text(tcp::endpoint(make_address("10.0.0.1"), 80)), "10.0.0.1:80");
  EXPECT_EQ(socket_address_text(tcp::endpoint(make_address("::1"), 9000)), "[::1]:9000");
  EXPECT_EQ(socket_address_text(tcp::endpoint(make_address("2001:db8::2"), 1)), "[2001:db8::2]:1");
}

std::vector<std::string> sorted(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(HostConnectionIds, CountsOnlyKeysOfTheSameIpAddress) {
  ConnectionMap table;
  for (const char* key : {"10.0.0.1:80", "10.0.0.1:81", "10.0.0.10:80", "110.0.0.1:80", "[::1]:80",
                          "[::1]:443", "[::10]:80", "[::1:2]:80"}) {
    table[key] = nullptr;
  }
  using Keys = std::vector<std::string>;
  EXPECT_EQ(sorted(host_connection_ids(table, "10.0.0.1:9")), (Keys{"10.0.0.1:80", "10.0.0.1:81"}));
  EXPECT_EQ(sorted(host_connection_ids(table, "10.0.0.10:1")), (Keys{"10.0.0.10:80"}));
  EXPECT_EQ(sorted(host_connection_ids(table, "110.0.0.1:2")), (Keys{"110.0.0.1:80"}));
  EXPECT_EQ(sorted(host_connection_ids(table, "[::1]:7")), (Keys{"[::1]:443", "[::1]:80"}));
  // The target's own key counts too.
  EXPECT_EQ(sorted(host_connection_ids(table, "10.0.0.1:80")),
            (Keys{"10.0.0.1:80", "10.0.0.1:81"}));
  EXPECT_TRUE(host_connection_ids(table, "10.0.0.2:80").empty());
}

// Pool entries with unconnected sockets: enough for choosing and sweeping.
class SyntheticPool : public ::testing::Test {
 protected:
  // Back-dates last_used by age and records the key order in keys_, which pick_lru_connection
  // scans.
  SharedConnection add(const std::string& key, std::chrono::seconds age) {
    auto connection = std::make_shared<GuardedConnection>(
        TcpConnection{asio::ip::tcp::socket(io_), key, SteadyClock::now() - age,
                      asio::ip::tcp::endpoint(), false});
    table_[key] = connection;
    keys_.push_back(key);
    return connection;
  }
  asio::io_context io_;
  ConnectionMap table_;
  std::vector<std::string> keys_;
};

TEST_F(SyntheticPool, EvictsTheLeastRecentlyUsedWhenAllAreIdle) {
  add("10.0.0.1:1", 20s);
  add("10.0.0.1:2", 30s);
  add("10.0.0.1:3", 10s);
  // With all entries idle, the oldest last_used (30 s) is evicted.
  EXPECT_EQ(pick_lru_connection(keys_, table_), "10.0.0.1:2");
}

TEST_F(SyntheticPool, EvictsABusyConnectionBeforeIdleOnes) {
  add("10.0.0.1:1", 30s);
  auto busy = add("10.0.0.1:2", 1s);
  add("10.0.0.1:3", 20s);
  auto held = busy->lock.try_lock();
  ASSERT_TRUE(held);
  // A held lock marks the connection busy, and a busy one is picked even though it is the newest.
  // Once released, the oldest idle one is picked.
  EXPECT_EQ(pick_lru_connection(keys_, table_), "10.0.0.1:2");
  held.reset();
  EXPECT_EQ(pick_lru_connection(keys_, table_), "10.0.0.1:1");
}

TEST_F(SyntheticPool, FirstBusyOrFirstOfEqualTimesInKeyOrder) {
  const auto now = SteadyClock::now();
  auto a = add("10.0.0.1:1", 0s), b = add("10.0.0.1:2", 0s), c = add("10.0.0.1:3", 0s);
  a->connection.last_used = b->connection.last_used = c->connection.last_used = now;
  // With equal times the first key in keys_ wins. With b and c both busy, the first busy one in
  // key order, b, is picked.
  EXPECT_EQ(pick_lru_connection(keys_, table_), "10.0.0.1:1");
  auto hold_b = b->lock.try_lock();
  auto hold_c = c->lock.try_lock();
  EXPECT_EQ(pick_lru_connection(keys_, table_), "10.0.0.1:2");
}

TEST(IdleSweep, DropsIdleConnectionsAndSkipsBusyOnesWhateverTheirAge) {
  FakeApp app;
  TcpPool pool;
  auto& entries = pool.connections->entries;
  auto make = [&](std::chrono::seconds age) {
    return std::make_shared<GuardedConnection>(
        TcpConnection{asio::ip::tcp::socket(app.runtime().io()), "id", SteadyClock::now() - age,
                      asio::ip::tcp::endpoint(), false});
  };
  entries["127.0.0.1:1"] = make(45s);
  entries["127.0.0.1:2"] = make(10s);
  entries["127.0.0.1:3"] = make(45s);
  auto held = entries["127.0.0.1:3"]->lock.try_lock();
  ASSERT_TRUE(held);

  // Entries 1 and 3 are both 45 s old, older than the 30 s idle timeout, but 3 survives because
  // its lock is held. Entry 2, at 10 s, is young enough to stay.
  ASSERT_TRUE(run_task(app.runtime(), sweep_idle_connections(pool)));
  std::vector<std::string> left;
  for (const auto& [key, c] : entries) left.push_back(key);
  EXPECT_EQ(sorted(left), (std::vector<std::string>{"127.0.0.1:2", "127.0.0.1:3"}));
}

TEST(IdleSweep, FirstPassRunsWhenTheTaskStarts) {
  FakeApp app;
  install_tcp_state(app);
  auto state = app.states().get<TcpState>();
  ASSERT_TRUE(state);
  // These are the defaults set by install_tcp_state: three connections per host and a 30 s idle
  // timeout.
  EXPECT_EQ(state->pool.max_connections_per_host, 3u);
  EXPECT_EQ(state->pool.idle_timeout, std::chrono::seconds(30));

  // A second sweep started on the same pool removes a stale entry at once, long before 60 s.
  auto& table = *state->pool.connections;
  {
    auto guard = table.lock.try_write();
    ASSERT_TRUE(guard);
    table.entries["127.0.0.1:1"] = std::make_shared<GuardedConnection>(
        TcpConnection{asio::ip::tcp::socket(app.runtime().io()), "id", SteadyClock::now() - 45s,
                      asio::ip::tcp::endpoint(), false});
  }
  app.runtime().spawn(reap_idle_connections(state->pool));
  bool removed = false;
  // Polls for up to 3 s (300 × 10 ms), using try_write so the check never blocks on the reaper's
  // lock.
  for (int i = 0; i < 300 && !removed; ++i) {
    std::this_thread::sleep_for(10ms);
    if (auto guard = table.lock.try_write()) removed = table.entries.empty();
  }
  EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace kvt
