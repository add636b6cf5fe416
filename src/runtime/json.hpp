#pragma once
// JSON exchanged with the page keeps its members in insertion order: records are read by
// people and compared by tests in the order they are written.

#include <nlohmann/json.hpp>

namespace kvt {

using Json = nlohmann::ordered_json;

}  // namespace kvt
