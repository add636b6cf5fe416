#pragma once
// An application handle without windows: commands run on a real runtime, events are recorded.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/command_dispatcher.hpp"

namespace kvt::testing {

struct EmittedEvent {
  std::string name;
  Json payload;
};

class FakeApp : public AppHandle {
 public:
  explicit FakeApp(unsigned workers = 2) : runtime_(workers) {}

  Runtime& runtime() override { return runtime_; }
  StateStore& states() override { return states_; }
  void emit_all(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `pred(events)` holds or the time is up; returns whether it held.
  template <class Pred>
  bool wait_for_events(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(events_); });
  }

 private:
  Runtime runtime_;
  StateStore states_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
};

// Dispatches one call and waits for its answer. Nothing when the name is not a command.
inline std::optional<CommandValue> call_command(
    const CommandTable& table, AppHandle& app, std::string name, CommandPayload payload,
    std::string window = "main", std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto answer = std::make_shared<std::promise<CommandValue>>();
  auto future = answer->get_future();
  CommandCall call{std::move(name), std::move(payload), std::move(window),
                   [answer](CommandValue value) { answer->set_value(std::move(value)); }};
  if (!command_dispatcher(table, app, call)) return std::nullopt;
  if (future.wait_for(limit) != std::future_status::ready) return fail("test: no answer in time");
  return future.get();
}

}  // namespace kvt::testing
