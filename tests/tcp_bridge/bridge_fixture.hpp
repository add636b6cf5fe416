/*
 * Puts the TCP bridge's commands on a FakeApp for tests. The fixture registers the commands,
 * installs their state and keeps the TcpState, so tests can both call the commands and look inside
 * the connection pool. Calls go through call_command and the real dispatcher. Helpers build
 * tcp_send requests, split captured output into lines and age a pooled connection; the pool is
 * read under its write lock, which the helpers retry until they get it.
 */
#pragma once
// The TCP commands on a fake application with the state installed as the setup step does.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "fake_app.hpp"
#include "run_task.hpp"
#include "tcp_bridge/tcp_commands.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt::testing {

inline Json tcp_api(const std::string& host, std::uint16_t port, Json request_data,
                    Json read_timeout = nullptr) {
  return Json{{"command", "tcp_send"},
              {"data",
               {{"host", host},
                {"port", port},
                {"request_data", std::move(request_data)},
                {"read_timeout", std::move(read_timeout)}}}};
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line feeds and still keeps a last line that has none: "a\nb" and "a\nb\n"
  // both give {"a","b"}.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool contains_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Moves a pooled connection's last use back by `by`.
inline Task<bool> age_connection(std::shared_ptr<TcpState> state, std::string key,
                                 std::chrono::seconds by) {
  // Takes the table's read lock and then the connection's own lock, so it waits for any exchange
  // running on that connection before it moves last_used. It returns false when nothing is pooled
  // under the key.
  ConnectionTable& table = *state->pool.connections;
  auto read = co_await table.lock.read();
  auto it = table.entries.find(key);
  if (it == table.entries.end()) co_return false;
  SharedConnection pooled = it->second;
  auto held = co_await pooled->lock.lock();
  pooled->connection.last_used -= by;
  co_return true;
}

class BridgeTest : public ::testing::Test {
 protected:
  // `workers`: the runtime's threads; more of them let calls race as in the program.
  explicit BridgeTest(unsigned workers = 2) : app_(workers) {
    // The commands and the state must be in place before the TcpState is fetched from the store.
    register_tcp_commands(table_);
    install_tcp_state(app_);
    state_ = app_.states().get<TcpState>();
  }

  CommandValue call(const std::string& name, Json args) {
    // A name the table does not know becomes a failure with its own test text. A call that gets no
    // answer in time fails with call_command's text.
    auto answer = call_command(table_, app_, name, std::move(args));
    if (!answer) return fail("test: not a command");
    return std::move(*answer);
  }
  CommandValue request(Json api) {
    return call("tcp_request_command", Json{{"api", std::move(api)}});
  }
  CommandValue request(const std::string& host, std::uint16_t port, Json request_data,
                       Json read_timeout = nullptr) {
    return request(tcp_api(host, port, std::move(request_data), std::move(read_timeout)));
  }

  // The pool's keys, read under the write lock.
  std::vector<std::string> pool_keys() {
    auto& table = *state_->pool.connections;
    // The write lock is tried up to 3000 times, 10 ms apart, so about 30 seconds, before the test
    // is failed and an empty list is returned.
    for (int i = 0; i < 3000; ++i) {
      if (auto guard = table.lock.try_write()) {
        std::vector<std::string> keys;
        for (const auto& [key, connection] : table.entries) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        return keys;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "pool stayed locked";
    return {};
  }
  // The id of the connection pooled under `key`, or "".
  std::string pooled_id(const std::string& key) {
    auto& table = *state_->pool.connections;
    for (int i = 0; i < 3000; ++i) {
      if (auto guard = table.lock.try_write()) {
        auto it = table.entries.find(key);
        // Gives an empty string both when nothing is pooled under the key and, below, when the
        // lock never came free. The latter does not fail the test.
        return it == table.entries.end() ? std::string() : it->second->connection.id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  bool age(const std::string& key, std::chrono::seconds by) {
    // A task that does not finish within run_task's 60 seconds counts as false.
    return run_task(app_.runtime(), age_connection(state_, key, by)).value_or(false);
  }

  FakeApp app_;
  CommandTable table_;
  std::shared_ptr<TcpState> state_;
};

inline std::string v4_key(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

}  // namespace kvt::testing
