
/*
 * Holds the command table and the up-front argument check. read_command_args walks a spec's
 * ArgSpecs in order with one ArgReader and stops at the first failure, so CommandInput's accessors
 * can later read the values without checks of their own.
 */
#include "commands/command.hpp"

namespace kvt {

bool CommandInput::flag(std::string_view key, bool fallback) const {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fallback;
  return it->get<bool>();
}

void CommandTable::add(CommandSpec spec) {
  // The name is copied first because spec.name cannot be relied on after spec is moved; a
  // duplicate name replaces the earlier spec.
  std::string name = spec.name;
  commands_.insert_or_assign(std::move(name), std::move(spec));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

namespace {

// Checks one argument by its kind; the first failure decides.
Status check_arg(const ArgReader& reader, const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::String:
      return reader.string(arg.key).map([](auto&&) {});
    case ArgKind::Number:
      return reader.number(arg.key).map([](auto&&) {});
    case ArgKind::Boolean:
      return reader.boolean(arg.key).map([](auto&&) {});
    case ArgKind::OptionalBoolean:
      // The fallback is discarded; only the type of a present, non-null value is checked.
      return reader.optional_boolean(arg.key, false).map([](auto&&) {});
    case ArgKind::Any:
      return reader.required(arg.key).map([](auto&&) {});
    case ArgKind::Record: {
      KVT_TRY_ASSIGN(auto value, reader.required(arg.key));
      if (auto read = arg.read_record(*value); !read) {
        return fail(reader.invalid(arg.key, read.error()));
      }
      return {};
    }
  }
  return {};
}

}  // namespace

Status read_command_args(const CommandSpec& spec, const CommandPayload& payload) {
  // A command with no arguments accepts any payload, raw bytes included.
  if (spec.args.empty()) return {};
  const Json* args = std::get_if<Json>(&payload);
  if (args == nullptr) {
    const ArgSpec& first = spec.args.front();
    // A bytes payload is reported against the first declared key.
    return fail(ArgReader(Json(), spec.name)
                    .invalid(first.key, "command " + spec.name + " expected a value for key " +
                                            first.key + " but the IPC call used a bytes payload"));
  }
  const ArgReader reader(*args, spec.name);
  for (const ArgSpec& arg : spec.args) {
    if (auto checked = check_arg(reader, arg); !checked) return checked;
  }
  return {};
}

}  // namespace kvt
