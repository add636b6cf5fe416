#pragma once
// One instance per user: a lock file and a local socket in the user's runtime folder, both named
// after the application identifier. A second start hands its working folder and whole argument
// list over the socket and ends; the running instance gets them on the window thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugins/app_builder.hpp"
#include "runtime/unique_fd.hpp"

namespace kvt {

struct SecondStart {
  std::string working_dir;
  std::vector<std::string> args;  // the second process's, program path first
};

using SecondStartHandler =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string working_dir)>;

// The guard as the last plugin: while the application is built, a second start hands over and
// ends the process, with exit code 0 once the running instance acknowledged the hand-over, else
// with a line on standard error and exit code 1.
Plugin single_instance_plugin(SecondStartHandler on_second_instance);

// The hand-over's bytes: "KVT1", a count, then each piece as length and bytes (folder first).
std::string encode_second_start(const SecondStart& start);
// Nothing while the bytes are incomplete; a failure when they can never form a hand-over.
Result<std::optional<SecondStart>> decode_second_start(std::string_view bytes);

struct GuardPaths {
  std::filesystem::path lock, socket;
};
// $XDG_RUNTIME_DIR, else a private folder of this user in the temporary folder.
Result<GuardPaths> guard_paths(const std::string& identifier);

class InstanceGuard {
 public:
  enum class Outcome { First, HandedOver, Unacknowledged };
  InstanceGuard() = default;
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the lock (then owns the socket), or hands `start` to the instance holding it, which
  // acknowledges it within `acknowledgement_wait` or the start counts as not taken. When the
  // holder cannot be reached at all the caller goes on as a first instance without the socket.
  Outcome acquire(const GuardPaths& paths, const SecondStart& start,
                  std::chrono::milliseconds acknowledgement_wait = std::chrono::seconds(5));

  // Serves later starts on the default GLib main context; `on_start` runs on that thread.
  void listen(std::function<void(SecondStart)> on_start);

 private:
  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  std::filesystem::path socket_path_;
};

}  // namespace kvt
