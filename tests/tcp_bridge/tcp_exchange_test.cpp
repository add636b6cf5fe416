/*
 * Tests the bridge's TCP request path end to end: each test starts a local PeerServer that answers
 * in a chosen way, sends one or more requests through the fixture's request helper, and checks the
 * returned JSON, the captured log lines, the elapsed time and what the peer saw. Many tests also
 * check the connection pool, through connection ids, pool_keys, pooled_id and the peer's accepted
 * count. Together they show when a connection is kept for reuse, when it is closed and replaced,
 * and which read and send limits end an exchange and with which result. Parameterised suites run
 * the same reuse check after each limit that can cut a reply short.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge_fixture.hpp"
#include "peer_server.hpp"

namespace kvt {
namespace {

using namespace std::chrono_literals;
using testing::BridgeTest;
using testing::contains_line;
using testing::lines_of;
using testing::PeerBehaviour;
using testing::PeerMode;
using testing::PeerServer;
using testing::v4_key;

using Exchange = BridgeTest;
using Clock = std::chrono::steady_clock;

// A peer that replies and keeps the socket open should give a successful text answer, and its
// connection should be pooled and reused by the next request.
TEST_F(Exchange, PeerThatAnswersAtOnceAndKeepsTheConnection) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "pong"});
  ::testing::internal::CaptureStdout();
  const auto started = Clock::now();
  auto answer = request("127.0.0.1", peer.port(), "ping");
  const auto took = Clock::now() - started;
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());

  ASSERT_TRUE(answer) << answer.error();
  const std::string addr = v4_key(peer.port());
  EXPECT_EQ((*answer)["success"], true);
  EXPECT_EQ((*answer)["data"], (Json{{"addr", addr},
                                     {"message", "TCP通信成功"},
                                     {"response", "pong"},
                                     {"response_length", 4},
                                     {"response_type", "text"}}));
  // The connection id is only checked for length: 36 characters.
  EXPECT_EQ((*answer)["connection_id"].get<std::string>().size(), 36u);
  EXPECT_FALSE(answer->contains("error_message"));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"收到TCP请求: command=tcp_send", "📡 TCP请求目标: " + addr,
                                      "✅ 成功接收响应: 4 字节", "📥 收到响应，长度: 4 字节"}));
  // The pause after sending, the pause after the short read and the probe.
  EXPECT_GE(took, 190ms);
  // The upper bound only catches a hang; the lower bound above is the real timing check.
  EXPECT_LT(took, 10s);
  // The peer receives the request text with a newline appended.
  EXPECT_EQ(peer.requests(), (std::vector<std::string>{"ping\n"}));

  // Less than 30 seconds later the same connection carries the next request.
  auto again = request("127.0.0.1", peer.port(), "ping");
  ASSERT_TRUE(again) << again.error();
  // A reused pooled connection returns the id it was first given, and the peer accepts only one
  // socket.
  EXPECT_EQ((*again)["connection_id"], (*answer)["connection_id"]);
  EXPECT_EQ(peer.accepted(), 1u);
}

TEST_F(Exchange, Ipv6PeerIsAddressedInBrackets) {
  PeerServer peer("::1", {PeerMode::ReplyAndKeep, "v6"});
  auto answer = request("::1", peer.port(), "hello");
  ASSERT_TRUE(answer) << answer.error();
  // IPv6 addresses are written in brackets before the port, and that text is both the reported
  // addr and the pool key.
  const std::string addr = "[::1]:" + std::to_string(peer.port());
  EXPECT_EQ((*answer)["data"]["addr"], addr);
  EXPECT_EQ((*answer)["data"]["response"], "v6");
  EXPECT_EQ(pool_keys(), (std::vector<std::string>{addr}));
}

TEST_F(Exchange, HostNameUsesTheFirstAddressOfTheLookUp) {
  // localhost may come first as either address; listen on both with one port.
  std::optional<PeerServer> v4, v6;
  for (int attempt = 0; attempt < 20 && !v6; ++attempt) {
    v4.emplace("127.0.0.1", PeerBehaviour{PeerMode::ReplyAndKeep, "named"});
    try {
      v6.emplace("::1", PeerBehaviour{PeerMode::ReplyAndKeep, "named"}, v4->port());
    } catch (const std::system_error&) {
      v4.reset();
    }
  }
  ASSERT_TRUE(v6);
  auto answer = request("localhost", v4->port(), "hello");
  ASSERT_TRUE(answer) << answer.error();
  const std::string addr = (*answer)["data"]["addr"];
  // Either family may come first in the lookup, so either bracketed or plain form is accepted.
  EXPECT_TRUE(addr == v4_key(v4->port()) || addr == "[::1]:" + std::to_string(v4->port())) << addr;
  EXPECT_EQ(pool_keys(), (std::vector<std::string>{addr}));
  // A single accept across both servers shows the bridge connected only to the first address and
  // tried no other.
  EXPECT_EQ(v4->accepted() + v6->accepted(), 1u);
}

TEST_F(Exchange, RequestTextArrivesPrepared) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "ok"});
  // Each pair maps the text given to the bytes the peer should see. A leading b before
  // single-quoted JSON is rewritten into double-quoted JSON, an apostrophe inside valid JSON is
  // left alone, bb{x} is not rewritten, and a trailing newline is not doubled.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"b{'a':1}", "{\"a\":1}\n"},
      {"{\"memo\":\"it's\"}", "{\"memo\":\"it's\"}\n"},
      {"bb{x}", "bb{x}\n"},
      {"line\n", "line\n"},
  };
  for (const auto& [given, sent] : cases) {
    auto answer = request("127.0.0.1", peer.port(), given);
    ASSERT_TRUE(answer && (*answer)["success"] == true) << given;
  }
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.second);
  EXPECT_EQ(peer.requests(), expected);
}

TEST_F(Exchange, EmptyRequestFailsAfterTheAddressLine) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "ok"});
  // Both an empty string and JSON null count as empty.
  for (const Json& empty : {Json(""), Json(nullptr)}) {
    ::testing::internal::CaptureStdout();
    auto answer = request("127.0.0.1", peer.port(), empty);
    const auto lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (Json{{"success", false}, {"error_message", "请求数据为空"}}));
    // The target line is still printed, so the address is resolved before the emptiness check, but
    // the peer never sees a connection.
    EXPECT_EQ(lines.back(), "📡 TCP请求目标: " + v4_key(peer.port()));
  }
  EXPECT_EQ(peer.accepted(), 0u);
}

TEST_F(Exchange, PeerThatAnswersAndClosesIsReachedOnANewConnectionEachTime) {
  // A peer that closes after replying can't be reused, so each request needs a new socket.
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndClose, "bye"});
  std::set<std::string> ids;
  for (const std::string request_text : {"one", "two", "three"}) {
    ::testing::internal::CaptureStdout();
    auto answer = request("127.0.0.1", peer.port(), request_text);
    const auto lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["success"], true) << *answer;
    EXPECT_EQ((*answer)["data"]["response"], "bye") << request_text;
    // Four lines instead of five: the probe found the close, so no extra reading line is logged.
    EXPECT_EQ(lines.size(), 4u);  // no reading line: the probe met the close
    ids.insert((*answer)["connection_id"].get<std::string>());
  }
  // Each request went out once, on a connection of its own.
  EXPECT_EQ(peer.requests(), (std::vector<std::string>{"one\n", "two\n", "three\n"}));
  EXPECT_EQ(peer.accepted(), 3u);
  // Three distinct ids confirm that no connection was reused.
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(Exchange, PeerThatNeverAnswersTimesOut) {
  PeerServer peer("127.0.0.1", {PeerMode::Silent});
  const auto started = Clock::now();
  // The fourth argument is the read timeout in seconds; 1 here.
  auto answer = request("127.0.0.1", peer.port(), "x", 1);
  const auto took = Clock::now() - started;
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"success", false}, {"error_message", "读取响应超时"}}));
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 15s);
  // A reply may still come: the connection is closed and leaves the pool, its id never handed out.
  EXPECT_TRUE(pool_keys().empty());
  EXPECT_TRUE(peer.wait_for_closed(1));
  // The active-connections command also reports nothing left.
  EXPECT_EQ(*call("tcp_get_active_connections", Json()), Json::array());
}

// One case of a reply cut short by a limit: the behaviour for the first request, the read timeout
// to use, and the expected first result.
struct CutShort {
  const char* name;
  PeerBehaviour peer;  // `first_mode` answers the request that is cut short, Echo the next
  int read_timeout;
  // A string means the first request must fail with that error text; any other value means it must
  // succeed.
  Json first_answer;  // what the cut-short request answers: its success, or its error text
};

void PrintTo(const CutShort& c, std::ostream* os) {
  *os << c.name;
}

class ExchangeCutShort : public BridgeTest, public ::testing::WithParamInterface<CutShort> {};

// The rest of a reply cut short by a limit may still arrive: it must never be read as the answer
// to the next request, which goes out at once on a connection of its own.
TEST_P(ExchangeCutShort, TheNextRequestGetsItsOwnReplyOnANewConnection) {
  const CutShort& c = GetParam();
  PeerServer peer("127.0.0.1", c.peer);
  auto first = request("127.0.0.1", peer.port(), "EXCHANGE_TOKEN shop-x", c.read_timeout);
  ASSERT_TRUE(first) << first.error();
  if (c.first_answer.is_string()) {
    EXPECT_EQ(*first, (Json{{"success", false}, {"error_message", c.first_answer}}));
  } else {
    EXPECT_EQ((*first)["success"], true);
  }

  // The second request gets a 10 s read timeout, so its Echo reply can't be cut short as well.
  auto second = request("127.0.0.1", peer.port(), "ORDER_LIST page-2", 10);
  ASSERT_TRUE(second) << second.error();
  // Printed short: a wrong answer may be megabytes.
  const std::string answer = (*second)["data"]["response"];
  EXPECT_TRUE(answer == "re:ORDER_LIST page-2")
      << answer.substr(0, 60) << "… (" << answer.size() << " bytes)";
  // Two accepts: the cut-short connection was not reused for the second request.
  EXPECT_EQ(peer.accepted(), 2u);
  EXPECT_TRUE(peer.wait_for_closed(1));  // the first connection, closed by the bridge
  const std::string second_id = (*second)["connection_id"];
  // The pool now holds the second connection under the target's key.
  EXPECT_EQ(pooled_id(v4_key(peer.port())), second_id);
  EXPECT_EQ(peer.requests(),
            (std::vector<std::string>{"EXCHANGE_TOKEN shop-x\n", "ORDER_LIST page-2\n"}));

  // A reply that ended normally keeps its connection for the next request.
  auto third = request("127.0.0.1", peer.port(), "REFRESH_TOKEN shop-y", 10);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ((*third)["data"]["response"], "re:REFRESH_TOKEN shop-y");
  EXPECT_EQ((*third)["connection_id"], second_id);
  EXPECT_EQ(peer.accepted(), 2u);
}

// Makes the peer answer its first request in the given mode and every later request by echoing it.
PeerBehaviour first_then_echo(PeerMode first, PeerBehaviour behaviour) {
  behaviour.first_mode = first;
  behaviour.mode = PeerMode::Echo;
  return behaviour;
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, ExchangeCutShort,
    ::testing::Values(
        CutShort{"reply_after_the_read_time",
                 first_then_echo(PeerMode::Late, {.reply = "tokens of shop x", .interval = 2500ms}),
                 1, "读取响应超时"},
        CutShort{
            "total_read_time",
            first_then_echo(PeerMode::Trickle, {.reply = std::string(1000, 'q'), .interval = 10ms}),
            1, true},
        CutShort{"single_read_limit_with_data",
                 first_then_echo(PeerMode::ReplyAndKeep, {.reply = std::string(4096, 'c')}), 1,
                 true},
        CutShort{"size_cap", first_then_echo(PeerMode::Flood, {.flood_bytes = 20u << 20}), 30,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// One case of a reply split in two: the head arrives first and the tail after it.
struct LateTail {
  const char* name;
  std::size_t head;  // bytes of the first piece; the 101-byte tail follows 0.4 s later
};

void PrintTo(const LateTail& c, std::ostream* os) {
  *os << c.name;
}

class ExchangeLateTail : public BridgeTest, public ::testing::WithParamInterface<LateTail> {};

// A reply whose tail comes after the probe ends normally with its head; the tail then waits in
// the pooled connection and must not become the head of the next request's answer.
TEST_P(ExchangeLateTail, TheNextRequestGetsItsOwnReply) {
  const LateTail& c = GetParam();
  // The first request gets the head, a 400 ms pause, then the tail; later requests are echoed.
  PeerBehaviour behaviour{.mode = PeerMode::Echo,
                          .reply = std::string(c.head, 'h') + std::string(101, 't'),
                          .interval = 400ms,
                          .split_at = c.head,
                          .first_mode = PeerMode::Split};
  PeerServer peer("127.0.0.1", behaviour);
  auto first = request("127.0.0.1", peer.port(), "GET_TRADES_SOLD_NEW page-1", 10);
  ASSERT_TRUE(first) << first.error();
  // The first answer is the head alone, so reading ended before the tail arrived.
  EXPECT_EQ((*first)["data"]["response"], std::string(c.head, 'h'));
  std::this_thread::sleep_for(1s);  // the tail is in by now

  auto second = request("127.0.0.1", peer.port(), "GET_TRADES_SOLD_NEW page-2", 10);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["data"]["response"], "re:GET_TRADES_SOLD_NEW page-2");
  // The pooled connection holding the unread tail is replaced instead of reused.
  EXPECT_NE((*second)["connection_id"], (*first)["connection_id"]);
  EXPECT_EQ(peer.accepted(), 2u);
  EXPECT_TRUE(peer.wait_for_closed(1));  // the connection holding the tail, closed by the bridge

  // The fresh connection is pooled and reused as usual.
  auto third = request("127.0.0.1", peer.port(), "GET_TRADES_SOLD_NEW page-3", 10);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ((*third)["data"]["response"], "re:GET_TRADES_SOLD_NEW page-3");
  EXPECT_EQ((*third)["connection_id"], (*second)["connection_id"]);
  EXPECT_EQ(peer.accepted(), 2u);
  EXPECT_EQ(peer.requests().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Exchange, ExchangeLateTail,
                         ::testing::Values(LateTail{"short_head", 100},
                                           LateTail{"head_beyond_one_chunk", 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, TricklingPeerGivesItsFirstByteOnly) {
  // Bytes are spaced 2 s apart, so after the first byte the next wait finds nothing and reading
  // ends with a one-byte reply.
  PeerServer peer("127.0.0.1", {PeerMode::Trickle, "xyz", 2000ms});
  auto answer = request("127.0.0.1", peer.port(), "x", 10);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["response"], "x");
  EXPECT_EQ((*answer)["data"]["response_length"], 1);
}

TEST_F(Exchange, ReadingStopsAtTheTotalReadTime) {
  // A byte every 10 ms keeps every probe fed, so only the total read time ends the reading.
  PeerServer peer("127.0.0.1", {PeerMode::Trickle, std::string(1000, 'q'), 10ms});
  ::testing::internal::CaptureStdout();
  auto answer = request("127.0.0.1", peer.port(), "x", 1);
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(answer) << answer.error();
  const auto length = (*answer)["data"]["response_length"].get<std::size_t>();
  EXPECT_GT(length, 0u);
  // Some bytes arrived, but far fewer than all 1000 could in 1 s.
  EXPECT_LT(length, 1000u);
  EXPECT_TRUE(contains_line(lines, "⏰ 总读取超时，已接收 " + std::to_string(length) + " 字节"));
}

TEST_F(Exchange, ZeroReadTimeEndsAtOnceWithNothing) {
  PeerServer peer("127.0.0.1", {PeerMode::Silent});
  ::testing::internal::CaptureStdout();
  // A read timeout of 0 ends reading before any byte is read, yet still reports success with an
  // empty reply.
  auto answer = request("127.0.0.1", peer.port(), "x", 0);
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["success"], true);
  EXPECT_EQ((*answer)["data"]["response_length"], 0);
  EXPECT_TRUE(contains_line(lines, "⏰ 总读取超时，已接收 0 字节"));
}

TEST_F(Exchange, ReadLimitWithDataAlreadyCollectedSucceeds) {
  // A full chunk and then silence: the next read waits out its limit with data in hand.
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, std::string(4096, 'c')});
  ::testing::internal::CaptureStdout();
  auto answer = request("127.0.0.1", peer.port(), "x", 1);
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["response_length"], 4096);
  // The 4096 bytes already read are returned as a success, and the log line gives their count.
  EXPECT_TRUE(contains_line(lines, "⚠️ 单次读取超时，但已有 4096 字节数据"));
}

TEST_F(Exchange, LargeReplyIsCutAfterTheCap) {
  // The peer floods 20u << 20 = 20,971,520 bytes, twice the cap checked below.
  PeerServer peer("127.0.0.1", {PeerMode::Flood, "", 0ms, 20u << 20});
  ::testing::internal::CaptureStdout();
  auto answer = request("127.0.0.1", peer.port(), "x", 30);
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(answer) << answer.error();
  const auto& data = (*answer)["data"];
  const auto length = data["response_length"].get<std::size_t>();
  // 10,489,856 when every read filled its chunk; never more than one chunk past the cap.
  EXPECT_GT(length, 10'485'760u);
  EXPECT_LE(length, 10'489'856u);
  EXPECT_TRUE(
      contains_line(lines, "⚠️ 响应过大（" + std::to_string(length) + " 字节），已截断"));
  const std::string& text = data["response"].get_ref<const std::string&>();
  ASSERT_EQ(text.size(), length);
  // The flood's byte at index i is 'a' + i % 26. Sampling every 4093rd byte covers the whole text
  // and shows it arrived in order with no gaps.
  for (std::size_t i = 0; i < text.size(); i += 4093) {
    ASSERT_EQ(text[i], static_cast<char>('a' + i % 26)) << i;
  }
}

TEST_F(Exchange, PeerThatClosesWithoutAByte) {
  PeerServer peer("127.0.0.1", {PeerMode::CloseAtOnce});
  ::testing::internal::CaptureStdout();
  auto answer = request("127.0.0.1", peer.port(), "x");
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(answer) << answer.error();
  // A clean close with no data is a success with an empty text reply.
  EXPECT_EQ((*answer)["data"]["response"], "");
  EXPECT_EQ((*answer)["data"]["response_length"], 0);
  EXPECT_EQ((*answer)["data"]["response_type"], "text");
  EXPECT_TRUE(contains_line(lines, "✅ 连接正常关闭，接收完成"));
  // A new connection closed without a reply is not replaced: the request went out once.
  EXPECT_EQ(peer.accepted(), 1u);
  EXPECT_EQ(peer.requests(), (std::vector<std::string>{"x\n"}));
}

TEST_F(Exchange, InvalidUtf8ComesBackAsBase64) {
  // FF FE is not valid UTF-8, so the reply is base64-encoded and marked binary.
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "\xFF\xFE"});
  auto answer = request("127.0.0.1", peer.port(), "x");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["response"], "//4=");
  // The length counts raw bytes (2), not the four base64 characters.
  EXPECT_EQ((*answer)["data"]["response_length"], 2);
  EXPECT_EQ((*answer)["data"]["response_type"], "binary");
}

TEST_F(Exchange, ResetByThePeerIsAReadFailure) {
  PeerServer peer("127.0.0.1", {PeerMode::Reset});
  auto answer = request("127.0.0.1", peer.port(), "x");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["success"], false);
  // The error text starts with a fixed prefix followed by the system's reason, so only the prefix
  // is checked.
  EXPECT_TRUE((*answer)["error_message"].get<std::string>().starts_with("读取响应失败: "))
      << (*answer)["error_message"];
  // A reset is reported as an error and the request is not retried.
  EXPECT_EQ(peer.accepted(), 1u);
  EXPECT_EQ(peer.requests(), (std::vector<std::string>{"x\n"}));
}

TEST_F(Exchange, RefusedConnectionLeavesThePoolAlone) {
  std::uint16_t port = 0;
  {
    // The server is destroyed at the end of this block, so nothing listens on the port and the
    // connect is refused.
    PeerServer gone("127.0.0.1", {});
    port = gone.port();
  }
  auto answer = request("127.0.0.1", port, "x");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["success"], false);
  EXPECT_TRUE((*answer)["error_message"].get<std::string>().starts_with("TCP连接失败: "))
      << (*answer)["error_message"];
  // A failed connect adds nothing to the pool.
  EXPECT_TRUE(pool_keys().empty());
}

// One connect-limit case: the read_timeout value sent (null means none) and how long the failed
// connect should take.
struct ConnectLimit {
  const char* name;
  Json read_timeout;
  std::chrono::seconds bound;
};

void PrintTo(const ConnectLimit& c, std::ostream* os) {
  *os << c.name;
}

class ExchangeConnectLimit : public BridgeTest,
                             public ::testing::WithParamInterface<ConnectLimit> {};

// A listener whose backlog is full drops every further handshake, as a service behind a
// firewall that drops packets does.
TEST_P(ExchangeConnectLimit, UnansweredConnectFailsWithinTheReadTime) {
  const ConnectLimit& c = GetParam();
  asio::io_context io;
  // Port 0 lets the system choose a free port; false disables address reuse.
  asio::ip::tcp::acceptor full(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                               false);
  // A backlog of 0 together with one never-accepted connection leaves further handshakes
  // unanswered.
  full.listen(0);
  asio::ip::tcp::socket waiting(io);
  waiting.connect(full.local_endpoint());  // fills the backlog: it is never accepted
  const std::uint16_t port = full.local_endpoint().port();

  const auto started = Clock::now();
  auto answer = request("127.0.0.1", port, "EXCHANGE_TOKEN shop-x", c.read_timeout);
  const auto took = Clock::now() - started;
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["success"], false);
  const std::string error = (*answer)["error_message"];
  EXPECT_TRUE(error.starts_with("TCP连接失败: ")) << error;
  EXPECT_GT(error.size(), std::string("TCP连接失败: ").size());
  // The connect is bounded by the read timeout: 2 s when given, 10 s by default when null.
  EXPECT_GE(took, c.bound - 100ms);
  EXPECT_LT(took, c.bound + 1s);
  EXPECT_TRUE(pool_keys().empty());
}

INSTANTIATE_TEST_SUITE_P(Exchange, ExchangeConnectLimit,
                         ::testing::Values(ConnectLimit{"read_timeout_2", 2, 2s},
                                           ConnectLimit{"default_read_time", nullptr, 10s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, HostThatCannotBeLookedUp) {
  // A label longer than 63 bytes cannot be put in a query, so the look-up fails locally.
  auto answer = request(std::string(64, 'a') + ".invalid", 80, "x");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["success"], false);
  EXPECT_TRUE((*answer)["error_message"].get<std::string>().starts_with("解析主机失败: "))
      << (*answer)["error_message"];
}

TEST_F(Exchange, SendingThatCannotFinishTimesOut) {
  // The peer never reads, so once the socket buffers fill, a 64 MiB request can't finish sending.
  PeerServer peer("127.0.0.1", {PeerMode::NeverRead});
  const auto started = Clock::now();
  auto answer = request("127.0.0.1", peer.port(), std::string(64u << 20, 'z'));
  const auto took = Clock::now() - started;
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"success", false}, {"error_message", "发送数据超时"}}));
  // The send limit is at least 5 s.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 30s);
  // The pool still holds an entry under the target's key after the send timeout.
  EXPECT_EQ(pool_keys(), (std::vector<std::string>{v4_key(peer.port())}));
}

}  // namespace
}  // namespace kvt
