/*
 * Implements ArgReader. required and optional look a key up in the call's argument object, and the
 * typed readers build on them and check the JSON type. Every failure is worded by invalid, with
 * type_mismatch supplying the type part.
 */
#include "commands/arg_reader.hpp"

namespace kvt {

// Names the found value's type, with its JSON text for scalars. For example, 1.5 against "f64"
// gives "invalid type: floating point `1.5`, expected f64". Strings show their quoted dump without
// backticks, objects and arrays only their kind, and any other type reads "bytes".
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

std::string ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reason);
}

Result<const Json*> ArgReader::required(std::string_view key) const {
  // Arguments that are not an object, such as an array or null, have no keys, so every key counts
  // as missing.
  if (args_.is_object()) {
    if (auto it = args_.find(key); it != args_.end()) return &*it;
  }
  // The key appears twice. Key "path" for command "save" gives "invalid args `path` for command
  // `save`: command save missing required key path".
  return fail(invalid(
      key, "command " + std::string(command_) + " missing required key " + std::string(key)));
}

const Json* ArgReader::optional(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  // An explicit null counts as absent, which lets the optional readers fall back.
  return it == args_.end() || it->is_null() ? nullptr : &*it;
}

Result<std::string> ArgReader::string(std::string_view key) const {
  KVT_TRY_ASSIGN(auto value, required(key));
  if (!(value)->is_string()) return fail(invalid(key, type_mismatch(*value, "a string")));
  return (value)->get<std::string>();
}

Result<double> ArgReader::number(std::string_view key) const {
  KVT_TRY_ASSIGN(auto value, required(key));
  if (!(value)->is_number()) return fail(invalid(key, type_mismatch(*value, "f64")));
  return (value)->get<double>();
}

Result<bool> ArgReader::boolean(std::string_view key) const {
  KVT_TRY_ASSIGN(auto value, required(key));
  if (!(value)->is_boolean()) return fail(invalid(key, type_mismatch(*value, "a boolean")));
  return (value)->get<bool>();
}

Result<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const {
  const Json* value = optional(key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return fail(invalid(key, type_mismatch(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> ArgReader::optional_boolean(std::string_view key, bool fallback) const {
  const Json* value = optional(key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) return fail(invalid(key, type_mismatch(*value, "a boolean")));
  return value->get<bool>();
}

}  // namespace kvt
