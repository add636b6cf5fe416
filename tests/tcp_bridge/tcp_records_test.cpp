/*
 * Tests the record decoders, the response writer and the two text helpers that sit between the
 * JSON API and the raw TCP bytes. decode_tcp_config and decode_api_request each accept a JSON
 * object by member name or a JSON array by position, and either return the record or return a
 * message. The tests check that message word for word. serialize_api_response and to_json are
 * checked against exact output, reply_text and prepare_request_text against tables of inputs, and
 * two seeded random loops check that the decoders always return either a value or a non-empty
 * message.
 */
#include "tcp_bridge/tcp_records.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tcp_bridge/reply_text.hpp"
#include "tcp_bridge/request_text.hpp"

namespace kvt {
namespace {

// A case with config set expects decoding to succeed with those members; a case without it expects
// the decoded result to be the error string.
struct ConfigCase {
  const char* name;
  Json data;
  std::optional<TcpConfig> config;  // set when decoding succeeds
  std::string error = {};           // else the decoder's message
};

// GoogleTest calls this to print a failing parameter, so the output shows only the case name and
// not the whole JSON value.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

class TcpConfigDecoding : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(TcpConfigDecoding, DecodesOrNamesTheFault) {
  const ConfigCase& c = GetParam();
  // The result exposes has_value(), error() and ->, so it is either a TcpConfig or a message
  // string.
  auto decoded = decode_tcp_config(c.data);
  if (!c.config) {
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.error);
    return;
  }
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // Each of the five members is compared separately, so a failure names the member that differs.
  EXPECT_EQ(decoded->host, c.config->host);
  EXPECT_EQ(decoded->port, c.config->port);
  EXPECT_EQ(decoded->request_data, c.config->request_data);
  EXPECT_EQ(decoded->read_timeout, c.config->read_timeout);
  EXPECT_EQ(decoded->connection_id, c.config->connection_id);
}

// A named null value that can be used as an element in the array and object initializer lists
// below.
const Json kNull = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Records, TcpConfigDecoding,
    ::testing::Values(
        ConfigCase{"only_required_and_request",
                   Json{{"host", "127.0.0.1"}, {"port", 9000}, {"request_data", "x"}},
                   TcpConfig{"127.0.0.1", 9000, "x", std::nullopt, std::nullopt}},
        ConfigCase{"every_member",
                   Json{{"host", "h"},
                        {"port", 1},
                        {"request_data", "r"},
                        {"read_timeout", 3},
                        {"connection_id", "c"}},
                   TcpConfig{"h", 1, "r", 3, "c"}},
        ConfigCase{"nulls_mean_absent",
                   Json{{"host", "h"},
                        {"port", 65535},
                        {"request_data", kNull},
                        {"read_timeout", kNull},
                        {"connection_id", kNull}},
                   TcpConfig{"h", 65535, std::nullopt, std::nullopt, std::nullopt}},
        ConfigCase{"other_members_ignored", Json{{"host", "h"}, {"port", 0}, {"timeout", "soon"}},
                   TcpConfig{"h", 0, std::nullopt, std::nullopt, std::nullopt}},
        ConfigCase{"array_of_five", Json::array({"h", 2, "r", kNull, kNull}),
                   TcpConfig{"h", 2, "r", std::nullopt, std::nullopt}},
        ConfigCase{"array_of_four", Json::array({"h", 2, "r", kNull}), std::nullopt,
                   "invalid length 4, expected struct TcpConfig with 5 elements"},
        ConfigCase{"empty_array", Json::array(), std::nullopt,
                   "invalid length 0, expected struct TcpConfig with 5 elements"},
        ConfigCase{"array_of_six", Json::array({"h", 2, "r", kNull, kNull, 1}), std::nullopt,
                   "invalid length 6, expected fewer elements in array"},
        ConfigCase{"array_element_of_wrong_type", Json::array({"h", "2", "r", kNull, kNull}),
                   std::nullopt, "invalid type: string \"2\", expected u16"},
        ConfigCase{"port_too_large", Json{{"host", "h"}, {"port", 70000}}, std::nullopt,
                   "invalid value: integer `70000`, expected u16"},
        ConfigCase{"port_negative", Json{{"host", "h"}, {"port", -1}}, std::nullopt,
                   "invalid value: integer `-1`, expected u16"},
        ConfigCase{"port_as_string", Json{{"host", "h"}, {"port", "80"}}, std::nullopt,
                   "invalid type: string \"80\", expected u16"},
        ConfigCase{"port_fractional", Json{{"host", "h"}, {"port", 80.5}}, std::nullopt,
                   "invalid type: floating point `80.5`, expected u16"},
        ConfigCase{"missing_port", Json{{"host", "h"}}, std::nullopt, "missing field `port`"},
        ConfigCase{"missing_host", Json{{"port", 1}}, std::nullopt, "missing field `host`"},
        ConfigCase{"host_not_text", Json{{"host", 5}, {"port", 1}}, std::nullopt,
                   "invalid type: integer `5`, expected a string"},
        ConfigCase{"request_not_text", Json{{"host", "h"}, {"port", 1}, {"request_data", true}},
                   std::nullopt, "invalid type: boolean `true`, expected a string"},
        ConfigCase{"read_timeout_negative", Json{{"host", "h"}, {"port", 1}, {"read_timeout", -5}},
                   std::nullopt, "invalid value: integer `-5`, expected u64"},
        ConfigCase{"read_timeout_fractional",
                   Json{{"host", "h"}, {"port", 1}, {"read_timeout", 1.5}}, std::nullopt,
                   "invalid type: floating point `1.5`, expected u64"},
        ConfigCase{"read_timeout_largest",
                   Json{{"host", "h"}, {"port", 1}, {"read_timeout", UINT64_MAX}},
                   TcpConfig{"h", 1, std::nullopt, UINT64_MAX, std::nullopt}},
        ConfigCase{"a_string", Json("127.0.0.1:9000"), std::nullopt,
                   "invalid type: string \"127.0.0.1:9000\", expected struct TcpConfig"},
        ConfigCase{"a_number", Json(9000), std::nullopt,
                   "invalid type: integer `9000`, expected struct TcpConfig"},
        ConfigCase{"null", kNull, std::nullopt, "invalid type: null, expected struct TcpConfig"}),
    [](const auto& info) { return std::string(info.param.name); });

// ok decides how command_or_error is read: as the expected command, or as the expected error
// message.
struct RequestCase {
  const char* name;
  Json api;
  std::string command_or_error;  // the command on success, else the decoder's message
  bool ok;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.name;
}

class ApiRequestDecoding : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ApiRequestDecoding, DecodesOrNamesTheFault) {
  const RequestCase& c = GetParam();
  auto decoded = decode_api_request(c.api);
  if (c.ok) {
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->command, c.command_or_error);
    // Every success case below passes kData, so a new success case must use the same data or this
    // check fails.
    EXPECT_EQ(decoded->data, Json({{"host", "h"}}));
  } else {
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.command_or_error);
  }
}

const Json kData = {{"host", "h"}};

INSTANTIATE_TEST_SUITE_P(
    Records, ApiRequestDecoding,
    ::testing::Values(
        RequestCase{"object", Json{{"command", "tcp_send"}, {"data", kData}}, "tcp_send", true},
        RequestCase{"object_with_extra", Json{{"command", "c"}, {"data", kData}, {"x", 1}}, "c",
                    true},
        RequestCase{"array_of_two", Json::array({"tcp_connect", kData}), "tcp_connect", true},
        RequestCase{"array_of_one", Json::array({"c"}),
                    "invalid length 1, expected struct ApiRequest with 2 elements", false},
        RequestCase{"array_of_three", Json::array({"c", kData, 1}),
                    "invalid length 3, expected fewer elements in array", false},
        RequestCase{"missing_data", Json{{"command", "c"}}, "missing field `data`", false},
        RequestCase{"missing_command", Json{{"data", kData}}, "missing field `command`", false},
        RequestCase{"command_not_text", Json{{"command", 1}, {"data", kData}},
                    "invalid type: integer `1`, expected a string", false},
        RequestCase{"a_string", Json("x"), "invalid type: string \"x\", expected struct ApiRequest",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// data is passed through without checks, so null, a number, a string and an empty array all come
// back unchanged.
TEST(ApiRequestDecoding, DataMayBeAnyValue) {
  for (const Json& data : {Json(nullptr), Json(1), Json("x"), Json::array()}) {
    auto decoded = decode_api_request(Json{{"command", "c"}, {"data", data}});
    ASSERT_TRUE(decoded.has_value()) << data.dump();
    EXPECT_EQ(decoded->data, data);
  }
}

TEST(ApiResponseWriting, SuccessHasItsMembersInOrderAndTheDataSortedByName) {
  // The output shows the field order: addr, message, response, response_length, response_type.
  auto response = ApiResponse::delivered(
      TcpResponseData{"127.0.0.1:9000", "TCP通信成功", "abc", 3, "text"}, "id-1");
  EXPECT_EQ(serialize_api_response(response),
            R"({"success":true,"data":{"addr":"127.0.0.1:9000","message":"TCP通信成功",)"
            R"("response":"abc","response_length":3,"response_type":"text"},)"
            R"("connection_id":"id-1"})");
}

TEST(ApiResponseWriting, FailureHasExactlyTwoMembers) {
  EXPECT_EQ(serialize_api_response(ApiResponse::failure("请求数据为空")),
            R"({"success":false,"error_message":"请求数据为空"})");
  // A failure carries only success and error_message; to_json builds the same two members as the
  // string form.
  const Json value = to_json(ApiResponse::failure("x"));
  EXPECT_EQ(value, (Json{{"success", false}, {"error_message", "x"}}));
}

TEST(ReplyText, Utf8StaysTextOtherBytesBecomeBase64) {
  struct Case {
    std::string bytes, text;
    bool binary;
  };
  // Valid UTF-8, including the empty string and an embedded NUL, is returned unchanged with binary
  // false. Any invalid sequence makes the whole input, not just the bad part, be returned as
  // Base64 with binary true. For example, "ab" plus a cut-off sequence gives Base64 of all four
  // bytes.
  const Case cases[] = {
      {"abc", "abc", false},
      {"", "", false},
      {"收到", "收到", false},
      {std::string("a\0b", 3), std::string("a\0b", 3), false},
      {"\xFF\xFE", "//4=", true},
      {"\xED\xA0\x80", "7aCA", true},    // an encoded surrogate is not UTF-8
      {"\xC0\xAF", "wK8=", true},        // nor is an overlong form
      {"ab\xE6\x94", "YWLmlA==", true},  // a sequence cut short
  };
  for (const Case& c : cases) {
    const ReplyText reply = reply_text(c.bytes);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.binary, c.binary);
  }
}

TEST(RequestText, PreparedAsSent) {
  // A single leading b before the brace is removed, but "bb" is kept. Text that is not valid JSON
  // has every apostrophe turned into a double quote. A newline is added only when the text does
  // not already end with one.
  const std::pair<std::string, std::string> cases[] = {
      {"b{'a':1}", "{\"a\":1}\n"},
      // Valid JSON is sent as it stands, so an apostrophe inside a string value survives.
      {R"({"memo":"it's"})", "{\"memo\":\"it's\"}\n"},
      {"b{\"memo\":\"it's\"}", "{\"memo\":\"it's\"}\n"},
      // Not JSON: every apostrophe is replaced, inside string values too.
      {"{'memo':'it's'}", "{\"memo\":\"it\"s\"}\n"},
      {"bb{\"a\":1}", "bb{\"a\":1}\n"},
      {"bb{'a':1}", "bb{\"a\":1}\n"},
      {"ping\n", "ping\n"},
      {"{\"a\":1}\n", "{\"a\":1}\n"},
  };
  for (const auto& [given, sent] : cases) EXPECT_EQ(prepare_request_text(given), sent) << given;
}

// Random JSON values: the decoders answer every one with a value or a message, never a throw.
Json random_json(std::mt19937& rng, int depth) {
  // When depth is 0 only the scalar kinds 0 to 5 can be drawn, which stops the recursion. Kinds 7
  // and 8 both fall to default, so objects are drawn twice as often as arrays.
  std::uniform_int_distribution<int> kind(0, depth > 0 ? 8 : 5);
  switch (kind(rng)) {
    case 0:
      return nullptr;
    case 1:
      return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2:
      return std::uniform_int_distribution<std::int64_t>(-100000, 100000)(rng);
    case 3:
      // Covers the full unsigned range, including values above the largest signed 64-bit integer.
      return std::uniform_int_distribution<std::uint64_t>()(rng);
    case 4:
      return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    case 5: {
      // The strings include a numeric string and a request-like string, so string-for-number type
      // errors get tested.
      static const char* texts[] = {"", "host", "127.0.0.1", "b{'a':1}", "收到", "9000"};
      return texts[std::uniform_int_distribution<int>(0, 5)(rng)];
    }
    case 6: {
      Json array = Json::array();
      const int n = std::uniform_int_distribution<int>(0, 7)(rng);
      for (int i = 0; i < n; ++i) array.push_back(random_json(rng, depth - 1));
      return array;
    }
    default: {
      // The member names are the decoders' own fields plus one unknown name. Repeated picks
      // overwrite each other, so an object has at most n members.
      static const char* names[] = {"host",          "port",    "request_data", "read_timeout",
                                    "connection_id", "command", "data",         "timeout"};
      Json object = Json::object();
      const int n = std::uniform_int_distribution<int>(0, 6)(rng);
      for (int i = 0; i < n; ++i) {
        object[names[std::uniform_int_distribution<int>(0, 7)(rng)]] = random_json(rng, depth - 1);
      }
      return object;
    }
  }
}

TEST(RecordDecoders, AnyJsonGivesAValueOrAMessage) {
  // A fixed seed makes every run produce the same 20000 values, so a failing dump can be
  // reproduced.
  std::mt19937 rng(20240601);
  for (int i = 0; i < 20000; ++i) {
    const Json value = random_json(rng, 3);
    auto config = decode_tcp_config(value);
    if (!config) {
      // A thrown exception would also fail this test, because GoogleTest reports it as a failure.
      EXPECT_FALSE(config.error().empty()) << value.dump();
    }
    auto request = decode_api_request(value);
    if (!request) {
      EXPECT_FALSE(request.error().empty()) << value.dump();
    }
  }
}

TEST(RecordDecoders, ObjectAndArrayFormsAgree) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // rng() % 65536 keeps port within u16, so both forms must decode successfully.
    Json object{{"host", "h" + std::to_string(i)}, {"port", rng() % 65536}};
    // The optional slots start as null, which the decoder treats as absent, the same as a missing
    // object member.
    Json array = Json::array({object["host"], object["port"], nullptr, nullptr, nullptr});
    // The chained assignment writes the same value into the object member and the array slot. Each
    // optional member is set with a one-in-two chance.
    if (rng() % 2) array[2] = object["request_data"] = "r" + std::to_string(rng());
    if (rng() % 2) array[3] = object["read_timeout"] = rng() % 100;
    if (rng() % 2) array[4] = object["connection_id"] = "c";
    auto a = decode_tcp_config(object), b = decode_tcp_config(array);
    ASSERT_TRUE(a && b);
    // std::tie compares all five members in one step, as tuples of references.
    EXPECT_EQ(std::tie(a->host, a->port, a->request_data, a->read_timeout, a->connection_id),
              std::tie(b->host, b->port, b->request_data, b->read_timeout, b->connection_id));
  }
}

}  // namespace
}  // namespace kvt
