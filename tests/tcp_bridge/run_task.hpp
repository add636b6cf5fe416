#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <optional>

#include "runtime/runtime.hpp"

namespace kvt::testing {

// Runs `task` on the runtime and waits for its value; nothing when it takes longer than `limit`.
template <class T>
std::optional<T> run_task(Runtime& runtime, Task<T> task,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

inline bool run_task(Runtime& runtime, Task<void> task,
                     std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) return false;
  future.get();
  return true;
}

}  // namespace kvt::testing
