/*
 * Tests the dispatcher's argument checks against the program's real command table. Each chosen
 * command keeps its real name and argument rules but gets a body that answers with what reached
 * it, so a case compares either the decoded answer or the exact rejection text. A parameterised
 * suite covers missing, null, mistyped, optional and extra arguments and bytes payloads. Further
 * tests check that names match exactly, that inline bodies answer before the dispatcher returns,
 * and that task bodies run side by side and may answer out of order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/command_table.hpp"
#include "commands/command_dispatcher.hpp"
#include "fake_app.hpp"

namespace kvt {
namespace {

using testing::call_command;
using testing::FakeApp;

// The program's own commands with their own argument rules, each body replaced by one that
// answers what reached it.
CommandTable echoing_commands() {
  // The real table supplies only each command's name and argument rules; every body below replaces
  // the real one, so no real work runs.
  const CommandTable real = build_command_table();
  // Answers the arguments exactly as they came through the checks, so an extra member or a null
  // value shows up unchanged in the answer.
  auto echo = InlineBody([](const CommandInput& in) -> CommandValue { return in.args; });
  const std::vector<std::pair<std::string, InlineBody>> bodies = {
      {"greet", echo},
      {"start_download", echo},
      {"get_download_tasks", echo},
      {"add_download_task", echo},
      {"tcp_request_command", echo},
      {"update_float_position",
       [](const CommandInput& in) -> CommandValue {
         // Reading through number gives doubles for whole and fractional values alike:
         // {"x":100,"y":20.5} answers [100.0, 20.5].
         return Json{in.number("x"), in.number("y")};
       }},
      {"extract_zip_file",
       [](const CommandInput& in) -> CommandValue {
         // The defaults given here apply when the member is absent or null: overwrite reads false
         // and createSubdir reads true, so the answer [false, true] shows both defaults applied.
         return Json{in.flag("overwrite", false), in.flag("createSubdir", true)};
       }},
  };
  CommandTable table;
  for (const auto& [name, body] : bodies) {
    const CommandSpec* spec = real.find(name);
    // A command missing from the real table stops the whole suite here, instead of leaving its
    // cases to test nothing.
    if (spec == nullptr) throw std::logic_error("no command " + name);
    table.add({spec->name, spec->args, body});
  }
  return table;
}

struct Case {
  const char* name;
  const char* command;
  CommandPayload payload;
  // Exactly one of these is set: the answer on success, or the rejection text.
  std::optional<Json> value;
  std::optional<std::string> error;
};

// Lets gtest show a case by its name in failure messages rather than printing the payload.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ArgumentRules : public ::testing::TestWithParam<Case> {};

TEST_P(ArgumentRules, AnswerOrRejection) {
  // Static, so the table is built once and shared by every case of the suite.
  static const CommandTable table = echoing_commands();
  FakeApp app;
  const Case& c = GetParam();
  // The outer optional tells whether a command of that name was dispatched at all; the inner
  // result holds either the answer or the rejection text.
  auto answer = call_command(table, app, c.command, c.payload);
  ASSERT_TRUE(answer.has_value()) << "not dispatched";
  if (c.error) {
    // On an unexpected success the answer is dumped, to show what got through the checks.
    ASSERT_FALSE(answer->has_value()) << answer->value().dump();
    EXPECT_EQ(answer->error(), *c.error);
  } else {
    ASSERT_TRUE(answer->has_value()) << answer->error();
    EXPECT_EQ(answer->value(), *c.value);
  }
}

using B = std::vector<std::uint8_t>;
const Json kUser = {{"nick", "shop"}};

// Rejections name the first failing argument and the command, then the reader's reason. Arguments
// that are not an object are reported like an empty object, as missing the first required key.
// Keys are case-sensitive, so taskid does not satisfy taskId. A bytes payload is rejected by a
// command that needs a key, but passes a command with no arguments, whose echo then answers null.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ArgumentRules,
    ::testing::Values(
        Case{"missing_key",
             "start_download",
             Json::object(),
             {},
             "invalid args `taskId` for command `start_download`: command start_download "
             "missing required key taskId"},
        Case{"arguments_not_an_object",
             "start_download",
             Json::array({"id"}),
             {},
             "invalid args `taskId` for command `start_download`: command start_download "
             "missing required key taskId"},
        Case{"string_must_not_be_null",
             "start_download",
             Json{{"taskId", nullptr}},
             {},
             "invalid args `taskId` for command `start_download`: invalid type: null, expected "
             "a string"},
        Case{"whole_and_fractional_numbers",
             "update_float_position",
             Json{{"x", 100}, {"y", 20.5}},
             Json{100.0, 20.5},
             {}},
        Case{"number_given_as_string",
             "update_float_position",
             Json{{"x", "100"}, {"y", 1}},
             {},
             "invalid args `x` for command `update_float_position`: invalid type: string "
             "\"100\", expected f64"},
        Case{"first_failing_argument_decides",
             "update_float_position",
             Json{{"x", true}},
             {},
             "invalid args `x` for command `update_float_position`: invalid type: boolean "
             "`true`, expected f64"},
        Case{"extra_member_ignored",
             "greet",
             Json{{"name", "A"}, {"extra", 1}},
             Json{{"name", "A"}, {"extra", 1}},
             {}},
        Case{"no_arguments_at_all", "get_download_tasks", Json(), Json(), {}},
        Case{"optional_booleans_absent",
             "extract_zip_file",
             Json{{"zipPath", "a"}, {"extractTo", "b"}},
             Json{false, true},
             {}},
        Case{"optional_booleans_null",
             "extract_zip_file",
             Json{{"zipPath", "a"},
                  {"extractTo", "b"},
                  {"overwrite", nullptr},
                  {"createSubdir", nullptr}},
             Json{false, true},
             {}},
        Case{
            "optional_booleans_given",
            "extract_zip_file",
            Json{
                {"zipPath", "a"}, {"extractTo", "b"}, {"overwrite", true}, {"createSubdir", false}},
            Json{true, false},
            {}},
        Case{"optional_boolean_wrong_type",
             "extract_zip_file",
             Json{{"zipPath", "a"}, {"extractTo", "b"}, {"overwrite", "yes"}},
             {},
             "invalid args `overwrite` for command `extract_zip_file`: invalid type: string "
             "\"yes\", expected a boolean"},
        Case{"any_accepts_null",
             "add_download_task",
             Json{{"url", "u"}, {"fileNameDown", "f"}, {"userinfo", nullptr}, {"saveDir", "d"}},
             Json{{"url", "u"}, {"fileNameDown", "f"}, {"userinfo", nullptr}, {"saveDir", "d"}},
             {}},
        Case{"keys_are_case_sensitive",
             "start_download",
             Json{{"taskid", "x"}},
             {},
             "invalid args `taskId` for command `start_download`: command start_download "
             "missing required key taskId"},
        Case{"record_reader_reason",
             "tcp_request_command",
             Json{{"api", 5}},
             {},
             "invalid args `api` for command `tcp_request_command`: invalid type: integer `5`, "
             "expected struct ApiRequest"},
        Case{"bytes_payload",
             "start_download",
             B{1, 2, 3},
             {},
             "invalid args `taskId` for command `start_download`: command start_download "
             "expected a value for key taskId but the IPC call used a bytes payload"},
        Case{"bytes_payload_without_arguments", "get_download_tasks", B{1}, Json(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are compared whole: a change of case, a leading or trailing space, a trailing newline, a
// prefix and the empty string each find nothing, so call_command returns no value.
TEST(Dispatcher, NamesMatchExactly) {
  const CommandTable table = echoing_commands();
  FakeApp app;
  for (const char* name : {"Greet", "greet ", " greet", "gree", "greet\n", ""}) {
    EXPECT_FALSE(call_command(table, app, name, Json{{"name", "A"}}).has_value()) << name;
  }
}

// The reply callback of an inline command has already run when command_dispatcher returns true;
// nothing waits on the runtime here.
TEST(Dispatcher, InlineCommandsAnswerBeforeReturning) {
  const CommandTable table = echoing_commands();
  FakeApp app;
  bool answered = false;
  CommandCall call{"greet", Json{{"name", "A"}}, "main", [&](CommandValue) { answered = true; }};
  ASSERT_TRUE(command_dispatcher(table, app, call));
  EXPECT_TRUE(answered);
}

TEST(Dispatcher, TaskCommandsRunConcurrentlyAndAnswerInAnyOrder) {
  // The first call waits until the second has answered: that only works if each has its own
  // task, and the first then answers last.
  CommandTable table;
  // The gate opens when "fast" answers; a shared future is taken so the copy captured by the slow
  // body can wait on it.
  auto gate = std::make_shared<std::promise<void>>();
  auto opened = gate->get_future().share();
  table.add({"slow", {}, TaskBody([opened](CommandInput in) -> Task<CommandValue> {
               auto wait_open = [opened] { opened.wait(); };
               // The wait on the gate is handed to runtime().blocking rather than made inside the
               // task body itself.
               co_await in.app.runtime().blocking(std::move(wait_open));
               co_return Json("slow");
             })});
  table.add(
      {"fast", {}, TaskBody([](CommandInput) -> Task<CommandValue> { co_return Json("fast"); })});
  FakeApp app(1);
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> both;
  // Answers may come from any thread, so the order vector is guarded by the mutex. The first
  // "fast" answer opens the gate, and the second answer of either name fulfils both.
  auto record = [&](CommandValue v) {
    std::lock_guard lock(mutex);
    order.push_back(v.value().get<std::string>());
    if (order.back() == "fast") gate->set_value();
    if (order.size() == 2) both.set_value();
  };
  CommandCall slow{"slow", Json(), "main", record}, fast{"fast", Json(), "main", record};
  ASSERT_TRUE(command_dispatcher(table, app, slow));
  ASSERT_TRUE(command_dispatcher(table, app, fast));
  // The 30-second bound turns a slow body that is never released into a test failure instead of a
  // hang.
  ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

}  // namespace
}  // namespace kvt
