#pragma once
// The bridge's socket and timer types. Their operations are awaited by default and complete with
// an (error, …) tuple instead of throwing, since the bridge turns each error into its own text.

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace kvt {

using AwaitTuple = asio::experimental::as_tuple_t<asio::use_awaitable_t<>>;
using TcpSocket = AwaitTuple::as_default_on_t<asio::ip::tcp::socket>;
using TcpTimer = AwaitTuple::as_default_on_t<asio::steady_timer>;

}  // namespace kvt
