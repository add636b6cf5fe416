/*
 * Checks the TCP bridge's commands against loopback peers. Requests open or reuse connections
 * pooled by address. tcp_get_active_connections lists every id handed out until it is closed.
 * tcp_close_connection drops an id together with whatever is pooled for its address. Bad arguments
 * fail with fixed texts and pool nothing. The fixture's aging moves last use back to reach the
 * idle and eviction thresholds without sleeping, and gated peers keep an exchange in flight while
 * the test acts on the pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

#include "bridge_fixture.hpp"
#include "peer_server.hpp"
#include "tcp_bridge/connection_pool.hpp"

namespace kvt {
namespace {

using namespace std::chrono_literals;
using testing::BridgeTest;
using testing::contains_line;
using testing::lines_of;
using testing::PeerBehaviour;
using testing::PeerMode;
using testing::PeerServer;
using testing::tcp_api;
using testing::v4_key;

using TcpCommands = BridgeTest;
using Keys = std::vector<std::string>;

// A fresh state lists no ids, as an empty array rather than null.
TEST_F(TcpCommands, NoActiveConnectionsAtFirst) {
  auto ids = call("tcp_get_active_connections", Json::object());
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(*ids, Json::array());
}

TEST_F(TcpCommands, CloseThenReopen) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "ok"});
  auto first = request("127.0.0.1", peer.port(), "x");
  ASSERT_TRUE(first) << first.error();
  // The id sits at the reply's top level, next to success and data.
  const std::string id = (*first)["connection_id"];
  EXPECT_EQ(*call("tcp_get_active_connections", Json()), Json::array({id}));

  auto closed = call("tcp_close_connection", Json{{"connectionId", id}});
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, Json(nullptr));
  // The connection was idle, so closing its id closes the socket at once, and the peer counts it.
  EXPECT_TRUE(peer.wait_for_closed(1));  // no exchange held it: the socket closed at once
  EXPECT_TRUE(pool_keys().empty());
  EXPECT_EQ(*call("tcp_get_active_connections", Json()), Json::array());

  // A second close of the same id fails with the same text as an id that was never handed out.
  auto again = call("tcp_close_connection", Json{{"connectionId", id}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "连接不存在");

  auto reopened = request("127.0.0.1", peer.port(), "x");
  ASSERT_TRUE(reopened) << reopened.error();
  // Reopening makes a new connection with a new id, so the peer has accepted two.
  EXPECT_NE((*reopened)["connection_id"], id);
  EXPECT_EQ(peer.accepted(), 2u);
}

TEST_F(TcpCommands, AfterTheIdleTimeANewConnectionReplacesTheOld) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "ok"});
  const std::string key = v4_key(peer.port());
  auto first = request("127.0.0.1", peer.port(), "x");
  ASSERT_TRUE(first) << first.error();
  // Moving the last use 31 seconds back puts it past the idle time, so the next request replaces
  // the connection instead of reusing it.
  ASSERT_TRUE(age(key, 31s));

  auto second = request("127.0.0.1", peer.port(), "x");
  ASSERT_TRUE(second) << second.error();
  const std::string old_id = (*first)["connection_id"], new_id = (*second)["connection_id"];
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(peer.accepted(), 2u);
  EXPECT_TRUE(peer.wait_for_closed(1));  // the replaced connection's socket closed
  auto ids = call("tcp_get_active_connections", Json())->get<Keys>();
  std::sort(ids.begin(), ids.end());
  Keys both{old_id, new_id};
  std::sort(both.begin(), both.end());
  // The replacement leaves the old id listed, so both ids appear.
  EXPECT_EQ(ids, both);

  // Closing the older id drops whatever is pooled for the address: the newer connection.
  ASSERT_TRUE(call("tcp_close_connection", Json{{"connectionId", old_id}}));
  // The pooled connection is the newer one, yet the key is cleared by the older id, because
  // closing goes by address.
  EXPECT_TRUE(pool_keys().empty());
  EXPECT_EQ(*call("tcp_get_active_connections", Json()), Json::array({new_id}));
}

TEST_F(TcpCommands, AtTheLimitTheLeastRecentlyUsedIsEvicted) {
  std::vector<std::unique_ptr<PeerServer>> peers;
  for (int i = 0; i < 4; ++i) {
    peers.push_back(std::make_unique<PeerServer>("127.0.0.1", testing::PeerBehaviour{}));
  }
  // A different IP address on loopback does not count towards 127.0.0.1's limit.
  PeerServer other("::1", {});
  // The ::1 connection is pooled under the bracketed key "[::1]:port".
  ASSERT_TRUE(request("::1", other.port(), "x"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(request("127.0.0.1", peers[i]->port(), "x"));
  ASSERT_TRUE(age(v4_key(peers[1]->port()), 20s));  // the oldest use now

  ASSERT_TRUE(request("127.0.0.1", peers[3]->port(), "x"));
  Keys expected{v4_key(peers[0]->port()), v4_key(peers[2]->port()), v4_key(peers[3]->port()),
                "[::1]:" + std::to_string(other.port())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pool_keys(), expected);
  EXPECT_TRUE(peers[1]->wait_for_closed(1));
}

// The pool is at the limit with two idle connections and one busy connection that was used most
// recently, yet the fourth request evicts the busy one.
TEST_F(TcpCommands, ABusyConnectionIsEvictedBeforeIdleOnes) {
  PeerServer idle1("127.0.0.1", {}), idle3("127.0.0.1", {}), fourth("127.0.0.1", {});
  PeerServer busy("127.0.0.1", {PeerMode::Gated, "late"});
  ASSERT_TRUE(request("127.0.0.1", idle1.port(), "x"));
  ASSERT_TRUE(request("127.0.0.1", idle3.port(), "x"));
  auto in_flight =
      std::async(std::launch::async, [&] { return request("127.0.0.1", busy.port(), "x", 30); });
  ASSERT_TRUE(busy.wait_for_requests(1));  // its exchange holds the connection now

  ASSERT_TRUE(request("127.0.0.1", fourth.port(), "x"));
  Keys expected{v4_key(idle1.port()), v4_key(idle3.port()), v4_key(fourth.port())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pool_keys(), expected);

  // Eviction does not cut the exchange short: its answer still arrives, and only then does its
  // socket close.
  busy.open_gate();  // the evicted connection's exchange finishes normally on its own handle
  auto answer = in_flight.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["response"], "late");
  EXPECT_TRUE(busy.wait_for_closed(1));  // and then its socket closes
}

TEST_F(TcpCommands, ARequestWaitsForTheBusyConnectionAndReusesIt) {
  PeerServer peer("127.0.0.1", {PeerMode::Gated, "done"});
  auto first =
      std::async(std::launch::async, [&] { return request("127.0.0.1", peer.port(), "one", 30); });
  ASSERT_TRUE(peer.wait_for_requests(1));
  auto second =
      std::async(std::launch::async, [&] { return request("127.0.0.1", peer.port(), "two", 30); });
  // The second waits for the connection: nothing of it reaches the peer while the first runs.
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(peer.requests().size(), 1u);

  peer.open_gate();
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  // Both calls ran on one connection, one after the other, in the order they were made.
  EXPECT_EQ((*a)["connection_id"], (*b)["connection_id"]);
  EXPECT_EQ(peer.accepted(), 1u);
  EXPECT_EQ(peer.requests(), (Keys{"one\n", "two\n"}));
}

TEST_F(TcpCommands, AConnectionThePeerClosedIsReplacedAndItsIdStaysListed) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "ok"});
  const std::string key = v4_key(peer.port());
  auto first = request("127.0.0.1", peer.port(), "one");
  ASSERT_TRUE(first) << first.error();
  const std::string old_id = (*first)["connection_id"];
  // hang_up returns only after the peer has closed its sockets. The pool still holds the
  // connection.
  peer.hang_up();  // the pooled connection is now closed at the peer's end

  auto second = request("127.0.0.1", peer.port(), "two");
  ASSERT_TRUE(second) << second.error();
  // The bridge answers on a new connection instead of failing on the closed one, and the request
  // reaches the peer only once.
  EXPECT_EQ((*second)["success"], true) << *second;
  EXPECT_EQ((*second)["data"]["response"], "ok");
  const std::string new_id = (*second)["connection_id"];
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(peer.accepted(), 2u);
  EXPECT_EQ(peer.requests(), (Keys{"one\n", "two\n"}));
  // The key now holds the new connection.
  EXPECT_EQ(pooled_id(key), new_id);

  // The replacement is pooled like any other and carries the next request.
  auto third = request("127.0.0.1", peer.port(), "three");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ((*third)["connection_id"], new_id);
  EXPECT_EQ(peer.accepted(), 2u);
}

// Declared here because GoneConnection's remove takes a TcpCommandsGone before the class is
// defined.
class TcpCommandsGone;

// However a connection leaves the pool, the id it carried stays listed until it is closed.
struct GoneConnection {
  const char* name;
  // The behaviour of the peer that the test starts for this case.
  PeerBehaviour peer;
  // Makes the connection behind the first id leave the pool, with the test's own requests.
  std::function<void(TcpCommandsGone&, PeerServer&)> remove;
};

// Lets gtest print a case by its name.
void PrintTo(const GoneConnection& c, std::ostream* os) {
  *os << c.name;
}

class TcpCommandsGone : public BridgeTest, public ::testing::WithParamInterface<GoneConnection> {
 public:
  using BridgeTest::age;
  using BridgeTest::request;
  // These make the fixture's runtime and state reachable from the removal lambdas, which are not
  // members.
  Runtime& runtime() { return app_.runtime(); }
  const std::shared_ptr<TcpState>& state() { return state_; }
};

TEST_P(TcpCommandsGone, ItsIdStaysListedUntilClosed) {
  const GoneConnection& c = GetParam();
  PeerServer peer("127.0.0.1", c.peer);
  // The 30-second read timeout covers the slow flood case.
  auto first = request("127.0.0.1", peer.port(), "one", 30);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ((*first)["success"], true) << *first;
  const std::string id = (*first)["connection_id"];

  c.remove(*this, peer);
  // After removal the key holds another connection or nothing; the empty string from pooled_id
  // also differs from the id.
  EXPECT_NE(pooled_id(v4_key(peer.port())), id);
  auto listed = call("tcp_get_active_connections", Json())->get<Keys>();
  // The id stays listed, whichever way its connection left the pool.
  EXPECT_NE(std::find(listed.begin(), listed.end(), id), listed.end()) << c.name;

  auto closed = call("tcp_close_connection", Json{{"connectionId", id}});
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, Json(nullptr));
  listed = call("tcp_get_active_connections", Json())->get<Keys>();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), id), listed.end());
  // Once the id is closed, closing it again fails as if it had never existed.
  auto again = call("tcp_close_connection", Json{{"connectionId", id}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "连接不存在");
}

INSTANTIATE_TEST_SUITE_P(
    TcpCommands, TcpCommandsGone,
    ::testing::Values(GoneConnection{"closed_by_the_peer",
                                     {PeerMode::ReplyAndKeep, "ok"},
                                     [](TcpCommandsGone& t, PeerServer& peer) {
                                       // The next request finds the connection closed by the peer
                                       // and replaces it.
                                       peer.hang_up();
                                       ASSERT_TRUE(t.request("127.0.0.1", peer.port(), "two"));
                                     }},
                      GoneConnection{"replaced_after_the_idle_time",
                                     {PeerMode::ReplyAndKeep, "ok"},
                                     [](TcpCommandsGone& t, PeerServer& peer) {
                                       // 31 seconds of idle time make the next request replace the
                                       // connection.
                                       ASSERT_TRUE(t.age(v4_key(peer.port()), 31s));
                                       ASSERT_TRUE(t.request("127.0.0.1", peer.port(), "two"));
                                     }},
                      GoneConnection{"evicted_at_the_limit",
                                     {PeerMode::ReplyAndKeep, "ok"},
                                     [](TcpCommandsGone& t, PeerServer& peer) {
                                       ASSERT_TRUE(t.age(v4_key(peer.port()), 20s));
                                       std::vector<std::unique_ptr<PeerServer>> others;
                                       for (int i = 0; i < 3; ++i) {
                                         others.push_back(std::make_unique<PeerServer>(
                                             "127.0.0.1", testing::PeerBehaviour{}));
                                         ASSERT_TRUE(
                                             t.request("127.0.0.1", others.back()->port(), "x"));
                                       }
                                       EXPECT_TRUE(peer.wait_for_closed(1));
                                     }},
                      GoneConnection{"swept_when_idle",
                                     {PeerMode::ReplyAndKeep, "ok"},
                                     [](TcpCommandsGone& t, PeerServer& peer) {
                                       // 45 seconds of idle time let the sweep close the
                                       // connection without any further request.
                                       ASSERT_TRUE(t.age(v4_key(peer.port()), 45s));
                                       ASSERT_TRUE(testing::run_task(
                                           t.runtime(), sweep_idle_connections(t.state()->pool)));
                                       EXPECT_TRUE(peer.wait_for_closed(1));
                                     }},
                      GoneConnection{"reply_cut_at_the_size_cap",
                                     {PeerMode::Flood, "", 0ms, 20u << 20},
                                     [](TcpCommandsGone&, PeerServer& peer) {
                                       // The first reply is 20u << 20 = 20,971,520 bytes of
                                       // letters and the first request still succeeds; the
                                       // connection only leaves the pool, so this step waits for
                                       // the peer to see it close.
                                       EXPECT_TRUE(peer.wait_for_closed(1));
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Callers waiting for one pooled connection take it in the order they asked for it, here under
// steady load: callers that ask again as soon as they are answered. After the first round, which
// starts all at once, one call comes per answer, so each must be served in the order it was made.
class SteadyLoad : public BridgeTest {
 protected:
  // Eight runtime threads let the calls race as they do in the program.
  SteadyLoad() : BridgeTest(8) {}
};

TEST_F(SteadyLoad, CallsAreServedInTheOrderTheyWereMade) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "ok"});
  // "open" creates the single connection, so every later call queues for it. It is the first
  // request line.
  ASSERT_TRUE(request("127.0.0.1", peer.port(), "open"));
  constexpr int kCallers = 16, kRounds = 3;
  std::atomic<int> next{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        // next++ numbers each call when it is made. The peer receives the number as a line, such
        // as "5\n", which std::stoi reads as 5.
        auto answer = request("127.0.0.1", peer.port(), std::to_string(next++), 60);
        EXPECT_TRUE(answer && (*answer)["success"] == true);
      }
    });
  }
  for (auto& caller : callers) caller.join();

  auto lines = peer.requests();
  // One "open" plus 16 callers times 3 rounds gives 49 lines.
  ASSERT_EQ(lines.size(), 1u + kCallers * kRounds);
  std::vector<int> order;
  for (std::size_t i = 1; i < lines.size(); ++i) order.push_back(std::stoi(lines[i]));
  std::vector<int> expected(order.size());
  std::iota(expected.begin(), expected.end(), 0);
  // The first round's calls race each other to the queue; every later call must keep its place.
  std::sort(order.begin(), order.begin() + kCallers);
  EXPECT_EQ(order, expected);
  // All calls shared the one connection.
  EXPECT_EQ(peer.accepted(), 1u);
}

// With GatedAndClose the peer closes the first connection after it answers, so the waiting second
// call must open a new connection instead of failing.
TEST_F(TcpCommands, ARequestWaitingForAConnectionThatThenClosesGetsANewOne) {
  PeerServer peer("127.0.0.1", {PeerMode::GatedAndClose, "done"});
  auto first =
      std::async(std::launch::async, [&] { return request("127.0.0.1", peer.port(), "one", 30); });
  ASSERT_TRUE(peer.wait_for_requests(1));
  auto second =
      std::async(std::launch::async, [&] { return request("127.0.0.1", peer.port(), "two", 30); });
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);

  peer.open_gate();  // the peer answers the first request and closes that connection
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)["data"]["response"], "done");
  EXPECT_EQ((*b)["data"]["response"], "done") << *b;
  EXPECT_NE((*a)["connection_id"], (*b)["connection_id"]);
  EXPECT_EQ(peer.accepted(), 2u);
  EXPECT_EQ(peer.requests(), (Keys{"one\n", "two\n"}));
}

// Only the connection aged past the sweep's idle time is closed. The fresh one keeps its socket.
TEST_F(TcpCommands, TheSweepClosesIdleConnectionsAndKeepsFreshOnes) {
  PeerServer stale("127.0.0.1", {}), fresh("127.0.0.1", {});
  ASSERT_TRUE(request("127.0.0.1", stale.port(), "x"));
  ASSERT_TRUE(request("127.0.0.1", fresh.port(), "x"));
  ASSERT_TRUE(age(v4_key(stale.port()), 45s));
  ASSERT_TRUE(testing::run_task(app_.runtime(), sweep_idle_connections(state_->pool)));
  EXPECT_EQ(pool_keys(), (Keys{v4_key(fresh.port())}));
  EXPECT_TRUE(stale.wait_for_closed(1));
  EXPECT_EQ(fresh.closed(), 0u);
  // The sweep leaves the handed-out ids alone.
  EXPECT_EQ(call("tcp_get_active_connections", Json())->size(), 2u);
}

// The request can be given as a two-element array, a command name and a five-element configuration
// of host, port, request_data and two nulls.
TEST_F(TcpCommands, ArrayFormOfTheRequest) {
  PeerServer peer("127.0.0.1", {PeerMode::ReplyAndKeep, "arr"});
  auto answer = request(
      Json::array({"tcp_connect", Json::array({"127.0.0.1", peer.port(), "x", nullptr, nullptr})}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["response"], "arr");
  // The page receives the members in the reply's own order.
  const std::string text = answer->dump();
  // The dumped text is compared, so member order matters: success comes before data, addr comes
  // first in data, and response_type comes before connection_id.
  EXPECT_TRUE(text.starts_with(R"({"success":true,"data":{"addr":")")) << text;
  EXPECT_LT(text.find(R"("response_type")"), text.find(R"("connection_id")")) << text;
}

// One refused call: the case name, the command, its arguments and the exact error expected.
struct BadCall {
  const char* name;
  const char* command;
  Json args;
  std::string error;
};

void PrintTo(const BadCall& c, std::ostream* os) {
  *os << c.name;
}

class TcpCommandsRefuse : public BridgeTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(TcpCommandsRefuse, WithTheDispatcherOrConfigurationText) {
  const BadCall& c = GetParam();
  ::testing::internal::CaptureStdout();
  auto answer = call(c.command, c.args);
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  // The reply is dumped only when the assertion fails, which is when answer holds a value.
  ASSERT_FALSE(answer) << answer->dump();
  EXPECT_EQ(answer.error(), c.error);
  // A refused call prints no line starting with the marker character.
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("📡")) << line;
  // A refused call also leaves the pool empty.
  EXPECT_TRUE(pool_keys().empty());
}

// kApiHead is the dispatcher's prefix for a bad api argument. kConfig prefixes errors found while
// reading the configuration inside it.
const std::string kApiHead = "invalid args `api` for command `tcp_request_command`: ";
const std::string kConfig = "解析TCP配置失败: ";

// The array form is refused when it is too long (three elements) or when its configuration is too
// short (four of five). A well-formed id that is unknown fails with the not-found text.
INSTANTIATE_TEST_SUITE_P(
    TcpCommands, TcpCommandsRefuse,
    ::testing::Values(
        BadCall{"api_missing", "tcp_request_command", Json::object(),
                kApiHead + "command tcp_request_command missing required key api"},
        BadCall{"api_a_number", "tcp_request_command", Json{{"api", 5}},
                kApiHead + "invalid type: integer `5`, expected struct ApiRequest"},
        BadCall{"api_without_data", "tcp_request_command", Json{{"api", {{"command", "c"}}}},
                kApiHead + "missing field `data`"},
        BadCall{"api_array_too_long", "tcp_request_command",
                Json{{"api", Json::array({"c", 1, 2})}},
                kApiHead + "invalid length 3, expected fewer elements in array"},
        BadCall{"only_host", "tcp_request_command",
                Json{{"api", {{"command", "tcp_send"}, {"data", {{"host", "127.0.0.1"}}}}}},
                kConfig + "missing field `port`"},
        BadCall{"data_a_string", "tcp_request_command",
                Json{{"api", {{"command", "c"}, {"data", "127.0.0.1:1"}}}},
                kConfig + "invalid type: string \"127.0.0.1:1\", expected struct TcpConfig"},
        BadCall{"config_array_short", "tcp_request_command",
                Json{{"api", {{"command", "c"}, {"data", Json::array({"h", 1, "x", nullptr})}}}},
                kConfig + "invalid length 4, expected struct TcpConfig with 5 elements"},
        BadCall{"connection_id_missing", "tcp_close_connection", Json::object(),
                "invalid args `connectionId` for command `tcp_close_connection`: command "
                "tcp_close_connection missing required key connectionId"},
        BadCall{"connection_id_a_number", "tcp_close_connection", Json{{"connectionId", 1}},
                "invalid args `connectionId` for command `tcp_close_connection`: invalid type: "
                "integer `1`, expected a string"},
        BadCall{"connection_id_unknown", "tcp_close_connection",
                Json{{"connectionId", "00000000-0000-4000-8000-000000000000"}}, "连接不存在"}),
    [](const auto& info) { return std::string(info.param.name); });

// The port is replaced in the JSON because tcp_api only takes a std::uint16_t. 70000 is above
// 65535, so reading the configuration fails after the receipt line is printed, and nothing else is
// printed.
TEST_F(TcpCommands, BadConfigurationFailsAfterTheRequestLineOnly) {
  Json api = tcp_api("127.0.0.1", 0, "x");
  api["data"]["port"] = 70000;
  ::testing::internal::CaptureStdout();
  auto answer = request(api);
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "解析TCP配置失败: invalid value: integer `70000`, expected u16");
  // The receipt line, carrying the command name, is the only line written.
  EXPECT_EQ(lines, (Keys{"收到TCP请求: command=tcp_send"}));
}

}  // namespace
}  // namespace kvt
