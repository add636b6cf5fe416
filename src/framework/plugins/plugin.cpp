#include "framework/plugins/plugin.hpp"

#include <cstdint>
#include <limits>

#include "commands/command.hpp"

namespace kvt {
namespace {

std::string_view short_name(std::string_view key) {
  auto bar = key.find('|');
  return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

std::string head(const PluginCall& call, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" +
         std::string(short_name(call.key)) + "`: ";
}

Result<const Json*> required(const PluginCall& call, std::string_view key) {
  if (call.args.is_object()) {
    if (auto it = call.args.find(key); it != call.args.end()) return &*it;
  }
  const std::string name(short_name(call.key));
  return fail(head(call, key) + "command " + name + " missing required key " + std::string(key));
}

// A present, non-null argument, or nullptr.
const Json* optional(const PluginCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

void PluginTable::add(std::string key, PluginCommand command) {
  commands_.insert_or_assign(std::move(key), std::move(command));
}

const PluginCommand* PluginTable::find(std::string_view key) const {
  auto it = commands_.find(key);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> PluginTable::keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, command] : commands_) keys.push_back(key);
  return keys;
}

Result<std::string> string_arg(const PluginCall& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(head(call, key) + type_mismatch(**value, "a string"));
  return (*value)->get<std::string>();
}

Result<double> number_arg(const PluginCall& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_number()) return fail(head(call, key) + type_mismatch(**value, "f64"));
  return (*value)->get<double>();
}

Result<int> pixel_arg(const PluginCall& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return fail(value.error());
  auto pixels = read_pixels(**value);
  if (!pixels) return fail(head(call, key) + pixels.error());
  return *pixels;
}

Result<bool> bool_arg(const PluginCall& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return fail(value.error());
  if (!(*value)->is_boolean()) return fail(head(call, key) + type_mismatch(**value, "a boolean"));
  return (*value)->get<bool>();
}

Result<std::optional<std::string>> optional_string_arg(const PluginCall& call,
                                                       std::string_view key) {
  const Json* value = optional(call, key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return fail(head(call, key) + type_mismatch(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> optional_bool_arg(const PluginCall& call, std::string_view key, bool fallback) {
  const Json* value = optional(call, key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) return fail(head(call, key) + type_mismatch(*value, "a boolean"));
  return value->get<bool>();
}

Result<int> read_pixels(const Json& value) {
  if (!value.is_number()) return fail(type_mismatch(value, "i32"));
  const double number = value.get<double>();
  // Also false for NaN.
  if (!(number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max())) {
    return fail("invalid value: " + value.dump() + ", expected i32");
  }
  return static_cast<int>(number);
}

}  // namespace kvt
