#pragma once
// A time limit on the socket operation that follows: when it passes first, the socket's pending
// operations are cancelled and complete with operation_aborted.
//
// Must be used from a coroutine running on a strand: the timer's handler runs on the same strand
// as the coroutine, so it can never act on the socket while the coroutine does, nor after the
// coroutine has moved on (it then finds the deadline finished).

#include <asio/any_io_executor.hpp>
#include <asio/bind_executor.hpp>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <memory>

#include "tcp_bridge/tcp_socket.hpp"

namespace kvt {

class SocketDeadline {
 public:
  SocketDeadline(const asio::any_io_executor& strand, TcpSocket& socket,
                 std::chrono::steady_clock::duration limit)
      : state_(std::make_shared<State>()), timer_(strand, limit) {
    timer_.async_wait(asio::bind_executor(strand, [state = state_, &socket](std::error_code error) {
      if (error || state->finished) return;
      state->expired = true;
      std::error_code ignored;
      socket.cancel(ignored);
    }));
  }
  ~SocketDeadline() { finish(); }
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;

  // Call as soon as the operation has completed.
  void finish() {
    state_->finished = true;
    timer_.cancel();
  }
  // Whether `error`, the operation's outcome, means the limit passed.
  bool timed_out(const std::error_code& error) const {
    return state_->expired && error == asio::error::operation_aborted;
  }

 private:
  struct State {
    bool finished = false;
    bool expired = false;
  };
  std::shared_ptr<State> state_;
  asio::steady_timer timer_;
};

}  // namespace kvt
