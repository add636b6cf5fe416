#pragma once
// The application's own commands: each subsystem describes its commands (name, arguments, how
// they run, body) and adds them to one table; the dispatcher only looks them up.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arg_reader.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "runtime/runtime.hpp"

namespace kvt {

using CommandValue = Result<Json>;

enum class ArgKind {
  String,           // a JSON string only
  Number,           // any JSON number, read as a double
  Boolean,          // true or false
  OptionalBoolean,  // true, false, null or absent
  Any,              // every value, null included
  Record,           // an object read by the argument's own record reader
};

// A record reader checks a value and, when it cannot be read, returns the reason.
using RecordReader = std::function<Status(const Json&)>;

struct ArgSpec {
  std::string key;
  ArgKind kind;
  RecordReader read_record = {};
};

// The arguments of one call, already checked against the command's ArgSpecs.
struct CommandInput {
  Json args;
  std::string window_label;
  AppHandle& app;

  const std::string& string(std::string_view key) const {
    return args.at(key).get_ref<const std::string&>();
  }
  double number(std::string_view key) const { return args.at(key).get<double>(); }
  bool boolean(std::string_view key) const { return args.at(key).get<bool>(); }
  bool flag(std::string_view key, bool fallback) const;
  const Json& value(std::string_view key) const { return args.at(key); }
};

using InlineBody = std::function<CommandValue(const CommandInput&)>;
using TaskBody = std::function<Task<CommandValue>(CommandInput)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  std::variant<InlineBody, TaskBody> body;  // inline: on the caller's thread; task: on the runtime
};

class CommandTable {
 public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// What the page sent with a call: JSON arguments, or a raw byte payload.
using CommandPayload = std::variant<Json, std::vector<std::uint8_t>>;

// Checks the payload against the command's arguments in order; the first failure decides.
Status read_command_args(const CommandSpec& spec, const CommandPayload& payload);

}  // namespace kvt
