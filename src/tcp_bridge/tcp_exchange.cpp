#include "tcp_bridge/tcp_exchange.hpp"

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <string_view>
#include <utility>

#include "runtime/console.hpp"
#include "tcp_bridge/connection_pool.hpp"
#include "tcp_bridge/host_lookup.hpp"
#include "tcp_bridge/reply_text.hpp"
#include "tcp_bridge/request_text.hpp"
#include "tcp_bridge/socket_address.hpp"
#include "tcp_bridge/socket_deadline.hpp"

namespace kvt {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kDefaultReadSeconds = 10;
// Far beyond any real wait, and small enough that the clock arithmetic cannot overflow.
constexpr std::uint64_t kLongestReadSeconds = 1'000'000'000;
constexpr auto kSendLimit = 5s;
constexpr auto kPause = 50ms;
constexpr std::size_t kChunkSize = 4096;
constexpr auto kProbeLimit = 100ms;
constexpr std::size_t kReplyCap = 10'485'760;
constexpr std::string_view kReadTimedOut = "读取响应超时";
// A connection is given the read time to be made, but never less than this: a read time of 0
// ends the reading at once, and would otherwise fail every new connection before it is made.
constexpr auto kShortestConnectLimit = 1s;

SteadyClock::duration connect_limit(SteadyClock::duration read_limit) {
  return std::max<SteadyClock::duration>(read_limit, kShortestConnectLimit);
}

// Marks the connection busy until the exchange ends it, which it does before it lets go of the
// connection's mutex.
class InUse {
 public:
  explicit InUse(TcpConnection& connection) : connection_(&connection) {
    connection_->in_use = true;
    connection_->last_used = SteadyClock::now();
  }
  ~InUse() { end(); }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  void end() {
    if (connection_ != nullptr) std::exchange(connection_, nullptr)->in_use = false;
  }

 private:
  TcpConnection* connection_;
};

Task<void> pause(TcpTimer& timer, SteadyClock::duration length) {
  timer.expires_after(length);
  co_await timer.async_wait();
}

struct Reply {
  std::string bytes;
  // A limit ended the reading (the total read time, a read's limit, the size cap): the rest of
  // the reply may still be on its way.
  bool cut_short = false;
};

// Collects the reply. Fails only when nothing can be handed back: no byte before a read's limit
// (kReadTimedOut), or a read error.
Task<Result<Reply>> read_reply(TcpSocket& stream, SteadyClock::duration read_limit) {
  const auto strand = co_await asio::this_coro::executor;
  TcpTimer timer(strand);
  std::string reply;
  std::array<char, kChunkSize> chunk{};

  co_await pause(timer, kPause);
  const auto start = SteadyClock::now();
  for (;;) {
    if (SteadyClock::now() - start > read_limit) {
      console::out("⏰ 总读取超时，已接收 " + std::to_string(reply.size()) + " 字节");
      co_return Reply{std::move(reply), true};
    }
    SocketDeadline deadline(strand, stream, read_limit);
    auto [error, count] = co_await stream.async_read_some(asio::buffer(chunk));
    deadline.finish();
    if (error == asio::error::eof || (!error && count == 0)) {
      console::out("✅ 连接正常关闭，接收完成");
      co_return Reply{std::move(reply)};
    }
    if (deadline.timed_out(error)) {
      if (reply.empty()) co_return fail(std::string(kReadTimedOut));
      console::out("⚠️ 单次读取超时，但已有 " + std::to_string(reply.size()) +
                   " 字节数据");
      co_return Reply{std::move(reply), true};
    }
    if (error) co_return fail("读取响应失败: " + error.message());

    reply.append(chunk.data(), count);
    if (count == chunk.size()) {
      if (reply.size() > kReplyCap) {
        console::out("⚠️ 响应过大（" + std::to_string(reply.size()) + " 字节），已截断");
        co_return Reply{std::move(reply), true};
      }
      continue;
    }
    // A short read: the reply may be complete. Give the rest a moment, then probe for one byte.
    co_await pause(timer, kPause);
    char probe = 0;
    SocketDeadline probe_deadline(strand, stream, kProbeLimit);
    auto [probe_error, probed] = co_await stream.async_read_some(asio::buffer(&probe, 1));
    probe_deadline.finish();
    if (probe_error || probed == 0) co_return Reply{std::move(reply)};  // limit, close or error
    reply.push_back(probe);
  }
}

// The exchange proper; runs on a strand of its own (see SocketDeadline).
Task<ApiResponse> exchange(TcpState state, TcpConfig config) {
  auto lookup = resolve_target(state.app_handle.runtime(), config.host, config.port);
  auto target = co_await std::move(lookup);
  if (!target) co_return ApiResponse::failure(target.error());
  const std::string addr = socket_address_text(*target);
  console::out("📡 TCP请求目标: " + addr);

  if (!config.request_data || config.request_data->empty()) {
    co_return ApiResponse::failure("请求数据为空");
  }
  const std::string request = prepare_request_text(std::move(*config.request_data));

  const auto read_limit = std::chrono::seconds(
      std::min(config.read_timeout.value_or(kDefaultReadSeconds), kLongestReadSeconds));

  // Held to the end of the exchange; the socket stays open while the pool holds it.
  auto take = hold_live_connection(state, *target, connect_limit(read_limit));
  auto held = co_await std::move(take);
  if (!held) co_return ApiResponse::failure(held.error());
  TcpConnection& connection = held->shared->connection;
  InUse busy(connection);
  const auto strand = co_await asio::this_coro::executor;

  {
    SocketDeadline deadline(strand, connection.stream, kSendLimit);
    auto [error, sent] = co_await asio::async_write(connection.stream, asio::buffer(request));
    deadline.finish();
    if (deadline.timed_out(error)) co_return ApiResponse::failure("发送数据超时");
    if (error) co_return ApiResponse::failure("发送数据失败: " + error.message());
  }

  auto reading = read_reply(connection.stream, read_limit);
  auto reply = co_await std::move(reading);
  busy.end();
  if (!reply) {
    if (reply.error() == kReadTimedOut) {
      auto discard = discard_connection(state, std::move(*held));
      co_await std::move(discard);
    }
    co_return ApiResponse::failure(reply.error());
  }

  const std::size_t size = reply->bytes.size();
  const std::string length = std::to_string(size);
  console::out("✅ 成功接收响应: " + length + " 字节");
  std::string id = connection.id;
  {
    std::lock_guard lock(state.active_connections->mutex);
    state.active_connections->by_id.insert_or_assign(id, *target);
  }
  ReplyText text = reply_text(std::move(reply->bytes));
  console::out("📥 收到响应，长度: " + length + " 字节");
  if (reply->cut_short) {
    auto discard = discard_connection(state, std::move(*held));
    co_await std::move(discard);
  }

  TcpResponseData data{addr, "TCP通信成功", std::move(text.text), size,
                       text.binary ? "binary" : "text"};
  co_return ApiResponse::delivered(std::move(data), std::move(id));
}

}  // namespace

Task<ApiResponse> perform_tcp_request(TcpState state, TcpConfig config) {
  auto strand = asio::make_strand(state.app_handle.runtime().io());
  auto on_strand = exchange(std::move(state), std::move(config));
  co_return co_await asio::co_spawn(strand, std::move(on_strand), asio::use_awaitable);
}

}  // namespace kvt
