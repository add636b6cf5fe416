// Exchanges per second and latency through the command path, against a loopback peer that answers
// a 2 KB JSON text at once and keeps the connection open, for 1, 4 and 16 concurrent callers to
// one address.
//
// Every exchange waits at least 200 ms by design (the pause after sending, the pause after the
// short read and the 100 ms probe), and callers to one address share its one pooled connection,
// so the figures of interest are the time above that floor.
//
// Usage: tcp_bridge_bench [seconds per level, default 4]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_dispatcher.hpp"
#include "fake_app.hpp"
#include "peer_server.hpp"
#include "tcp_bridge/tcp_commands.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
constexpr double kFloorMs = 200.0;

std::string two_kb_json() {
  std::string memo(2000, 'm');
  return kvt::Json{{"data", {{"success", true}, {"data", memo}, {"errorMessage", ""}}}}.dump();
}

// One exchange through the dispatcher; its latency, or a negative value when it failed.
double one_exchange(const kvt::CommandTable& table, kvt::testing::FakeApp& app,
                    const kvt::Json& args) {
  auto answer = std::make_shared<std::promise<kvt::CommandValue>>();
  auto future = answer->get_future();
  kvt::CommandCall call{"tcp_request_command", args, "main",
                        [answer](kvt::CommandValue v) { answer->set_value(std::move(v)); }};
  const auto started = Clock::now();
  kvt::command_dispatcher(table, app, call);
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return -1;
  const auto value = future.get();
  const double ms = Millis(Clock::now() - started).count();
  return value && (*value)["success"] == true ? ms : -1;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::stod(argv[1]) : 4.0;
  // The bridge's own console lines would bury the figures: they go to /dev/null meanwhile.
  const int figures = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);

  kvt::testing::PeerServer peer("127.0.0.1", {kvt::testing::PeerMode::ReplyAndKeep, two_kb_json()});
  kvt::testing::FakeApp app(0);
  kvt::CommandTable table;
  kvt::register_tcp_commands(table);
  kvt::install_tcp_state(app);
  const kvt::Json args = {{"api",
                           {{"command", "tcp_send"},
                            {"data",
                             {{"host", "127.0.0.1"},
                              {"port", peer.port()},
                              {"request_data", "{\"action\":\"ping\"}"}}}}}};
  one_exchange(table, app, args);  // opens the pooled connection

  dprintf(figures, "peer reply %zu bytes; floor %.0f ms per exchange; %.1f s per level\n",
          two_kb_json().size(), kFloorMs, seconds);
  dprintf(figures, "%8s %10s %10s %10s %10s %14s %12s\n", "callers", "exchanges", "per_sec",
          "p50_ms", "p99_ms", "service_ms", "overhead_ms");
  for (const int callers : {1, 4, 16}) {
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<int> failures{0};
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
      threads.emplace_back([&] {
        while (Clock::now() < deadline) {
          const double ms = one_exchange(table, app, args);
          std::lock_guard lock(mutex);
          if (ms < 0) {
            ++failures;
          } else {
            latencies.push_back(ms);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const double per_sec = static_cast<double>(latencies.size()) / elapsed;
    // The exchanges share one connection, so each holds it for elapsed / count.
    const double service_ms = 1000.0 / per_sec;
    dprintf(figures, "%8d %10zu %10.2f %10.1f %10.1f %14.1f %12.1f%s\n", callers, latencies.size(),
            per_sec, percentile(latencies, 0.5), percentile(latencies, 0.99), service_ms,
            service_ms - kFloorMs,
            failures > 0 ? (" failures=" + std::to_string(failures.load())).c_str() : "");
  }
  ::dup2(figures, STDOUT_FILENO);
  ::close(null);
  return 0;
}
