#pragma once
// A fake application with the download state registered and the download commands in a
// table, a scratch folder, and helpers that wait for a task's events.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "downloads/download_commands.hpp"
#include "downloads/download_state.hpp"
#include "fake_app.hpp"

namespace kvt::testing {

namespace fs = std::filesystem;

inline std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_whole(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class DownloadHarness : public ::testing::Test {
 protected:
  explicit DownloadHarness(http::ClientOptions options = {}) : options_(options) {}

  void SetUp() override {
    // Loopback is never reached through a proxy of the environment.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    dir_ = fs::temp_directory_path() /
           ("kvt-downloads-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto state = new_download_state(app_, options_);
    ASSERT_TRUE(state) << state.error();
    state_ = std::make_shared<DownloadState>(std::move(*state));
    ASSERT_TRUE(app_.states().manage(state_));
    register_download_commands(table_);
  }

  void TearDown() override {
    end_transfers();
    fs::remove_all(dir_);
  }

  // Lets running transfers end before the application goes away.
  virtual void end_transfers() { wait_until_idle(); }

  bool wait_until_idle(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (state_->tasks->running_transfers() != 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  CommandValue call(const std::string& name, Json args) {
    auto answer = call_command(table_, app_, name, CommandPayload(std::move(args)));
    if (!answer) return fail("no such command: " + name);
    return *answer;
  }

  // add_download_task into the scratch folder (or `save_dir`); the new id.
  std::string add(const std::string& url, const std::string& name = "",
                  std::optional<std::string> save_dir = std::nullopt) {
    auto id = call("add_download_task", {{"url", url},
                                         {"fileNameDown", name},
                                         {"userinfo", {{"nick", "shop"}}},
                                         {"saveDir", save_dir.value_or(dir_.string())}});
    EXPECT_TRUE(id) << id.error();
    return id ? id->get<std::string>() : std::string();
  }

  std::vector<Json> events_of(const std::string& id) const {
    std::vector<Json> found;
    for (const auto& event : app_.events()) {
      if (event.name == "download-progress" && event.payload.at("id") == id) {
        found.push_back(event.payload);
      }
    }
    return found;
  }

  static bool is_final(const Json& task) {
    return task.at("status") == "Completed" || task.at("status").contains("Error");
  }

  // The task's last event once it has ended and its transfer has closed the file.
  Json finished(const std::string& id) {
    EXPECT_TRUE(app_.wait_for_events([&](const std::vector<EmittedEvent>& events) {
      for (const auto& event : events) {
        if (event.payload.is_object() && event.payload.value("id", "") == id &&
            is_final(event.payload)) {
          return true;
        }
      }
      return false;
    })) << "task "
        << id << " did not end";
    EXPECT_TRUE(wait_until_idle());
    auto events = events_of(id);
    return events.empty() ? Json() : events.back();
  }

  // Waits (up to `limit`) for an event of the task that satisfies `pred`.
  template <class Pred>
  bool wait_for_task_event(const std::string& id, Pred pred,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return app_.wait_for_events(
        [&](const std::vector<EmittedEvent>& events) {
          for (const auto& event : events) {
            if (event.payload.is_object() && event.payload.value("id", "") == id &&
                pred(event.payload)) {
              return true;
            }
          }
          return false;
        },
        limit);
  }

  http::ClientOptions options_;
  FakeApp app_;
  std::shared_ptr<DownloadState> state_;
  CommandTable table_;
  fs::path dir_;
};

}  // namespace kvt::testing
