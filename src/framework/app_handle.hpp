#pragma once
// What the native subsystems may ask of the running application. The window framework
// implements it; tests implement it with a recording fake.

#include "runtime/json.hpp"
#include <string_view>

#include "framework/state_store.hpp"
#include "runtime/runtime.hpp"

namespace kvt {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual Runtime& runtime() = 0;
  virtual StateStore& states() = 0;
  // Sends an event to the page of every window. Callable from any thread.
  virtual void emit_all(std::string_view event, const Json& payload) = 0;
};

}  // namespace kvt
