#pragma once
// The one reader of a call's named arguments, for the application's commands and the
// framework's alike. Every failure names the argument and the command in the words the page's
// bridge shows: "invalid args `key` for command `name`: …".

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace kvt {

// Describes a value of the wrong type the way the reader reports it, e.g.
// "invalid type: string \"1\", expected f64".
std::string type_mismatch(const Json& found, std::string_view expected);

class ArgReader {
 public:
  // `args` as the call carried them (any JSON value) and the command's short name; both must
  // outlive the reader.
  ArgReader(const Json& args, std::string_view command) : args_(args), command_(command) {}

  // Present with any value, null included.
  Result<const Json*> required(std::string_view key) const;
  // Present and not null, or nullptr.
  const Json* optional(std::string_view key) const;

  Result<std::string> string(std::string_view key) const;
  Result<double> number(std::string_view key) const;  // any JSON number
  Result<bool> boolean(std::string_view key) const;
  // Optional ones may be absent or null; present, they must have their type.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<bool> optional_boolean(std::string_view key, bool fallback) const;

  // A required value read by `read`, whose failure text follows the argument's head.
  template <class T>
  Result<T> read(std::string_view key, const std::function<Result<T>(const Json&)>& read) const {
    KVT_TRY_ASSIGN(auto value, required(key));
    auto read_value = read(*value);
    if (!read_value) return fail(invalid(key, read_value.error()));
    return read_value;
  }

  // The failure text for `key` with `reason`.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  const Json& args_;
  std::string_view command_;
};

}  // namespace kvt
