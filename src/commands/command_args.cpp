
#include "commands/command.hpp"

namespace kvt {

bool CommandInput::flag(std::string_view key, bool fallback) const {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  return it->get<bool>();
}

void CommandTable::add(CommandSpec spec) {
  std::string name = spec.name;
  commands_.insert_or_assign(std::move(name), std::move(spec));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::string type_mismatch(const Json& found, std::string_view expected) {
  std::string what;
  switch (found.type()) {
    case Json::value_t::string:
      what = "string " + found.dump();
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      what = "integer `" + found.dump() + "`";
      break;
    case Json::value_t::number_float:
      what = "floating point `" + found.dump() + "`";
      break;
    case Json::value_t::boolean:
      what = "boolean `" + found.dump() + "`";
      break;
    case Json::value_t::null:
      what = "null";
      break;
    case Json::value_t::object:
      what = "map";
      break;
    case Json::value_t::array:
      what = "sequence";
      break;
    default:
      what = "bytes";
      break;
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

namespace {

std::string head(const ArgSpec& arg, const CommandSpec& spec) {
  return "invalid args `" + arg.key + "` for command `" + spec.name + "`: ";
}

// The reason a present value cannot be read, or nothing.
std::optional<std::string> check_value(const ArgSpec& arg, const Json& value) {
  switch (arg.kind) {
    case ArgKind::String:
      if (!value.is_string()) return type_mismatch(value, "a string");
      break;
    case ArgKind::Number:
      if (!value.is_number()) return type_mismatch(value, "f64");
      break;
    case ArgKind::Boolean:
      if (!value.is_boolean()) return type_mismatch(value, "a boolean");
      break;
    case ArgKind::OptionalBoolean:
      if (!value.is_boolean() && !value.is_null()) return type_mismatch(value, "a boolean");
      break;
    case ArgKind::Any:
      break;
    case ArgKind::Record:
      if (auto read = arg.read_record(value); !read) return read.error();
      break;
  }
  return std::nullopt;
}

}  // namespace

Status read_command_args(const CommandSpec& spec, const CommandPayload& payload) {
  if (spec.args.empty()) return {};
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    const ArgSpec& first = spec.args.front();
    return fail(head(first, spec) + "command " + spec.name + " expected a value for key " +
                first.key + " but the IPC call used a bytes payload");
  }
  const Json& args = std::get<Json>(payload);
  for (const ArgSpec& arg : spec.args) {
    const bool optional = arg.kind == ArgKind::OptionalBoolean;
    auto it = args.is_object() ? args.find(arg.key) : args.end();
    if (it == args.end()) {
      if (optional) continue;
      return fail(head(arg, spec) + "command " + spec.name + " missing required key " + arg.key);
    }
    if (auto reason = check_value(arg, *it)) return fail(head(arg, spec) + *reason);
  }
  return {};
}

}  // namespace kvt
