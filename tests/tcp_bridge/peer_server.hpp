#pragma once
// Small TCP peers on loopback for the bridge's tests and benchmark. Each reads request lines and
// answers in one fixed way; it runs on its own thread and stops when destroyed (or after two
// minutes at the latest).

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kvt::testing {

enum class PeerMode {
  ReplyAndKeep,   // answers every line with `reply` at once, keeps the connection
  ReplyAndClose,  // answers the first line, then closes
  Silent,         // reads lines, never answers
  Trickle,        // sends `reply` one byte at a time, `interval` apart, first byte at once
  Flood,          // answers with `flood_bytes` of lower-case letters
  CloseAtOnce,    // closes after the first line without a byte
  Gated,          // answers each line once the test has opened the gate
  GatedAndClose,  // answers the first line once the gate is open, then closes
  Reset,          // resets the connection after the first line
  NeverRead,      // accepts and never reads
  Echo,           // answers every line with "re:" and the line without its line feed, at once
  Late,           // answers every line with `reply` after `interval`, keeps the connection
  Split,          // answers with `reply` up to `split_at` at once and the rest after `interval`
};

struct PeerBehaviour {
  PeerMode mode = PeerMode::ReplyAndKeep;
  std::string reply = "ok";
  std::chrono::milliseconds interval{2000};
  std::size_t flood_bytes = 0;
  std::size_t split_at = 0;
  // The way of answering the first request line the peer receives, on whichever connection;
  // `mode` answers every later one.
  std::optional<PeerMode> first_mode;
};

class PeerServer {
 public:
  // Listens on `address` ("127.0.0.1", "::1") and `port` (0: any free one).
  PeerServer(const std::string& address, PeerBehaviour behaviour, std::uint16_t port = 0)
      : behaviour_(std::move(behaviour)),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(address), port)),
        gate_(io_, std::chrono::steady_clock::time_point::max()),
        lifetime_(io_, std::chrono::minutes(2)) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    lifetime_.async_wait([this](std::error_code error) {
      if (!error) io_.stop();
    });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~PeerServer() {
    io_.stop();
    thread_.join();
  }
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits until `n` request lines have arrived, or the time is up.
  bool wait_for_requests(std::size_t n,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
  }
  // Waits until the client side of `n` connections has closed, or the time is up.
  bool wait_for_closed(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_ >= n; });
  }
  std::size_t closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Closes every connection the peer holds, as a server does with idle clients, and returns
  // once they are closed.
  void hang_up() {
    std::promise<void> done;
    asio::post(io_, [this, &done] {
      for (asio::ip::tcp::socket* socket : live_) {
        std::error_code ignored;
        socket->shutdown(asio::socket_base::shutdown_both, ignored);
        socket->close(ignored);
      }
      done.set_value();
    });
    done.get_future().wait();
  }
  void open_gate() {
    asio::post(io_, [this] {
      gate_open_ = true;
      gate_.cancel();
    });
  }

 private:
  static constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(kAsTuple);
      if (error) co_return;
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
      }
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  // Notes the line and returns how to answer it.
  PeerMode note_request(std::string line) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(line));
    changed_.notify_all();
    if (requests_.size() == 1 && behaviour_.first_mode) return *behaviour_.first_mode;
    return behaviour_.mode;
  }
  void note_closed() {
    std::lock_guard lock(mutex_);
    ++closed_;
    changed_.notify_all();
  }

  // False when the bridge has gone away.
  asio::awaitable<bool> send(asio::ip::tcp::socket& socket, const std::string& bytes) {
    auto [error, sent] = co_await asio::async_write(socket, asio::buffer(bytes), kAsTuple);
    co_return !error;
  }

  // Keeps `socket` listed for hang_up() while it is being served.
  class Listed {
   public:
    Listed(std::list<asio::ip::tcp::socket*>& live, asio::ip::tcp::socket& socket)
        : live_(live), it_(live.insert(live.end(), &socket)) {}
    ~Listed() { live_.erase(it_); }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;

   private:
    std::list<asio::ip::tcp::socket*>& live_;
    std::list<asio::ip::tcp::socket*>::iterator it_;
  };

  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    const Listed listed(live_, socket);
    if (behaviour_.mode == PeerMode::NeverRead) {
      asio::steady_timer forever(io_, std::chrono::steady_clock::time_point::max());
      co_await forever.async_wait(kAsTuple);
      co_return;
    }
    std::string buffer;
    for (;;) {
      auto [error, length] =
          co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), '\n', kAsTuple);
      if (error) {
        if (socket.is_open()) note_closed();  // else the peer hung up itself
        co_return;
      }
      const std::string line = buffer.substr(0, length);
      buffer.erase(0, length);
      switch (note_request(line)) {
        case PeerMode::ReplyAndKeep:
          co_await send(socket, behaviour_.reply);
          break;
        case PeerMode::ReplyAndClose:
          co_await send(socket, behaviour_.reply);
          co_return;
        case PeerMode::Silent:
          break;
        case PeerMode::Trickle: {
          asio::steady_timer between(io_);
          for (std::size_t i = 0; i < behaviour_.reply.size(); ++i) {
            if (i > 0) {
              between.expires_after(behaviour_.interval);
              co_await between.async_wait(kAsTuple);
            }
            if (!co_await send(socket, behaviour_.reply.substr(i, 1))) break;
          }
          break;
        }
        case PeerMode::Flood: {
          std::string bytes(behaviour_.flood_bytes, 'a');
          for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
          co_await send(socket, bytes);
          break;
        }
        case PeerMode::CloseAtOnce:
          co_return;
        case PeerMode::Gated:
          if (!gate_open_) co_await gate_.async_wait(kAsTuple);
          co_await send(socket, behaviour_.reply);
          break;
        case PeerMode::GatedAndClose:
          if (!gate_open_) co_await gate_.async_wait(kAsTuple);
          co_await send(socket, behaviour_.reply);
          co_return;
        case PeerMode::Reset: {
          std::error_code ignored;
          socket.set_option(asio::socket_base::linger(true, 0), ignored);
          socket.close(ignored);
          co_return;
        }
        case PeerMode::NeverRead:
          co_return;
        case PeerMode::Echo:
          co_await send(socket, "re:" + line.substr(0, line.size() - 1));
          break;
        case PeerMode::Split: {
          if (!co_await send(socket, behaviour_.reply.substr(0, behaviour_.split_at))) break;
          asio::steady_timer delay(io_, behaviour_.interval);
          co_await delay.async_wait(kAsTuple);
          co_await send(socket, behaviour_.reply.substr(behaviour_.split_at));
          break;
        }
        case PeerMode::Late: {
          asio::steady_timer delay(io_, behaviour_.interval);
          co_await delay.async_wait(kAsTuple);
          co_await send(socket, behaviour_.reply);
          break;
        }
      }
    }
  }

  PeerBehaviour behaviour_;
  // Before io_: coroutines still pending when io_ is destroyed take their sockets off the list.
  std::list<asio::ip::tcp::socket*> live_;  // only on the server's thread
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer gate_;
  bool gate_open_ = false;  // only on the server's thread
  asio::steady_timer lifetime_;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t accepted_ = 0;
  std::size_t closed_ = 0;
  std::vector<std::string> requests_;
};

}  // namespace kvt::testing
