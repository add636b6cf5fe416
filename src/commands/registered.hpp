#pragma once
// The registered state a command works on, by type. The setup step registers every state before
// a page call is served, so a miss means a call came too early: the call fails, naming the state.

#include <memory>
#include <string>

#include "commands/command.hpp"
#include "runtime/result.hpp"

namespace kvt {

// `T::kStateName` names the state in the failure.
template <class T>
Result<std::shared_ptr<T>> registered(const CommandInput& in) {
  auto state = in.app.states().get<T>();
  if (!state) return fail(std::string(T::kStateName) + " is not registered");
  return state;
}

}  // namespace kvt
