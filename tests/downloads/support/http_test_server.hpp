#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for download tests and benchmarks. Each route says how
// its resource is served: with or without ranges and validators, a fixed status, no length, a
// dropped or stalled connection, a redirect, or slowly. Every answer closes its connection.
// The server stops by itself when it is destroyed.

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kvt::testing {

struct Route {
  std::string body;  // the resource
  // When above 0 and `body` is empty: a generated resource of this many bytes (see
  // `pattern_bytes`), never held whole in memory.
  std::uint64_t generated_size = 0;
  bool ranges = true;  // honour "Range: bytes=N-" and "bytes=N-M"
  std::string etag;
  std::string last_modified;
  int status = 0;                            // a fixed status instead, `body` as its body…
  std::vector<std::string> status_headers;   // …with these header lines besides its length
  std::optional<std::string> content_range;  // a fixed 206 answer with this Content-Range
  bool send_length = true;  // false: no Content-Length, the body ends with the connection
  std::optional<std::uint64_t> drop_after;      // close after this many body bytes
  std::optional<std::uint64_t> stall_after;     // send nothing more after this many body bytes…
  std::chrono::milliseconds stall_for{10'000};  // …for this long, then close
  std::string redirect_to;                      // 302 to this location
  std::size_t piece_size = 0;                   // slowly: pieces of this size…
  std::chrono::milliseconds piece_delay{0};     // …each after this pause
};

struct RecordedRequest {
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case

  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// Byte i of a generated resource.
inline char pattern_byte(std::uint64_t i) {
  return static_cast<char>('a' + i % 23);
}
std::string pattern_bytes(std::uint64_t offset, std::size_t count);

class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  void set_route(const std::string& path, Route route);
  std::string url(std::string_view path) const;
  std::uint16_t port() const { return port_; }
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_for(const std::string& path) const;
  // Closes every connection and ends every thread; the destructor calls it.
  void stop();

 private:
  struct Connection;
  void accept_loop();
  void serve(Connection& connection);
  // Waits up to `pause`; false when the server is stopping.
  bool pause_unless_stopping(std::chrono::milliseconds pause);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace kvt::testing
