#pragma once
// What the native subsystems may ask of the running application. The window framework
// implements it; tests implement it with a recording fake.

#include <functional>
#include <string_view>

#include "runtime/json.hpp"
#include "runtime/runtime.hpp"
#include "runtime/state_store.hpp"

namespace kvt {

class WindowManager;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual Runtime& runtime() = 0;
  virtual StateStore& states() = 0;
  // Sends an event to the page of every window. Callable from any thread.
  virtual void emit_all(std::string_view event, const Json& payload) = 0;

  // Runs `fn` on the window thread, after what was posted before it. Callable from any thread.
  // An application without windows runs it at once.
  virtual void run_on_main(std::function<void()> fn) { fn(); }
  // The windows; only on the window thread. Nothing for an application without windows.
  virtual WindowManager* windows() { return nullptr; }
};

}  // namespace kvt
