// Resident memory of the process around oversized replies: a loopback peer answers every request
// with more bytes than the reply cap, and each answer goes through the command path and is turned
// into text as the page channel does. Prints the resident size when idle, after each reply and
// after a rest, so what the bridge keeps after large replies can be read off.
//
// Usage: reply_memory_bench [replies, default 10] [reply MiB, default 50]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "commands/command_dispatcher.hpp"
#include "fake_app.hpp"
#include "peer_server.hpp"
#include "tcp_bridge/tcp_commands.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace {

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// The most the process was resident at any time, replies in flight included.
double peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// One exchange through the dispatcher, its answer turned into text as the channel does; the
// answer's length in bytes, or 0 when it failed.
std::size_t one_exchange(const kvt::CommandTable& table, kvt::testing::FakeApp& app,
                         const kvt::Json& args) {
  auto answer = std::make_shared<std::promise<kvt::CommandValue>>();
  auto future = answer->get_future();
  kvt::CommandCall call{"tcp_request_command", args, "main",
                        [answer](kvt::CommandValue v) { answer->set_value(std::move(v)); }};
  kvt::command_dispatcher(table, app, call);
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return 0;
  const auto value = future.get();
  if (!value || (*value)["success"] != true) return 0;
  const kvt::Json envelope = {{"ok", true}, {"value", *value}};
  return envelope.dump().size();
}

kvt::Json request_args(std::uint16_t port) {
  return {{"api",
           {{"command", "tcp_send"},
            {"data",
             {{"host", "127.0.0.1"},
              {"port", port},
              {"request_data", "{\"action\":\"order_list\"}"},
              {"read_timeout", 30}}}}}};
}

}  // namespace

int main(int argc, char** argv) {
  const int replies = argc > 1 ? std::stoi(argv[1]) : 10;
  const std::size_t mib = argc > 2 ? std::stoul(argv[2]) : 50;
  // The bridge's own console lines would bury the figures: they go to /dev/null meanwhile.
  const int figures = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);

  kvt::testing::PeerServer small("127.0.0.1", {kvt::testing::PeerMode::ReplyAndKeep, "{}"});
  kvt::testing::PeerServer large("127.0.0.1", {kvt::testing::PeerMode::Flood, "", {}, mib << 20});
  kvt::testing::FakeApp app(0);
  kvt::CommandTable table;
  kvt::register_tcp_commands(table);
  kvt::install_tcp_state(app);

  one_exchange(table, app, request_args(small.port()));
  const double idle = resident_mib();
  dprintf(figures, "peer reply %zu MiB, cut at the cap; resident MiB when idle: %.1f\n", mib, idle);
  dprintf(figures, "%6s %14s %14s %12s\n", "reply", "answer_bytes", "resident_mib", "above_idle");
  for (int i = 1; i <= replies; ++i) {
    const std::size_t length = one_exchange(table, app, request_args(large.port()));
    const double now = resident_mib();
    dprintf(figures, "%6d %14zu %14.1f %12.1f\n", i, length, now, now - idle);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  one_exchange(table, app, request_args(small.port()));
  const double rested = resident_mib();
  dprintf(figures,
          "after a small request and 2 s of rest: %.1f MiB (%.1f above idle); peak while "
          "replies were in flight: %.1f MiB\n",
          rested, rested - idle, peak_resident_mib());
  ::dup2(figures, STDOUT_FILENO);
  ::close(null);
  return 0;
}
