#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests: fixed answers by request target, one
// request per connection. It stops when destroyed.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvt::zip_testing {

struct CannedResponse {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::vector<std::string> headers = {};
  // Announces more body than is sent, then closes: a transfer that breaks off.
  bool cut_short = false;
};

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::map<std::string, CannedResponse> routes);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string url(const std::string& target) const;
  std::vector<std::string> targets_seen() const;

 private:
  void serve();
  void answer(int client);

  std::map<std::string, CannedResponse> routes_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
  std::thread thread_;
};

// A loopback port with nothing listening on it.
std::uint16_t closed_loopback_port();

}  // namespace kvt::zip_testing
