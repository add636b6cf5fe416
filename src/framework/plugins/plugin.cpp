/*
 * Keeps the plugin commands in a map keyed by their full "plugin:<module>|<command>" name, and
 * builds the argument readers whose failures name a command by the part after the bar.
 */
#include "framework/plugins/plugin.hpp"

#include <cstdint>
#include <limits>

#include "commands/arg_reader.hpp"

namespace kvt {
namespace {

// "plugin:fs|exists" gives "exists"; a key without a bar is returned whole.
std::string_view short_name(std::string_view key) {
  auto bar = key.find('|');
  return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

}  // namespace

void PluginTable::add(std::string key, PluginCommand command) {
  // Adding a key a second time replaces the earlier command rather than keeping both.
  commands_.insert_or_assign(std::move(key), std::move(command));
}

// The map's transparent std::less<> lets a string_view be looked up without building a string; an
// unknown key gives null.
const PluginCommand* PluginTable::find(std::string_view key) const {
  auto it = commands_.find(key);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> PluginTable::keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, command] : commands_) keys.push_back(key);
  return keys;
}

ArgReader read_args(const PluginCall& call) {
  return {call.args, short_name(call.key)};
}

// Any JSON number within the int32 range is accepted and truncated toward zero, e.g. 12.7 gives
// 12, while 3e9 fails the range check.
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
