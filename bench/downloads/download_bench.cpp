// Downloads one large file through add_download_task + start_download and the same file with the
// curl command-line tool, from a loopback server in this process; then 50 downloads at once.
// Prints throughputs, their ratio and the process's peak memory. Then the private memory that
// finished tasks keep: after 100 and after 2,000 small archives downloaded as an automatic pass
// queues them (a batch at a time, each task carrying the account object the page passes).
//
//   download_bench [size in MiB, default 1024]
//   download_bench finished      (only the finished-task figures)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_dispatcher.hpp"
#include "downloads/download_commands.hpp"
#include "downloads/download_state.hpp"
#include "downloads/file_names.hpp"
#include "http_test_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1024 * 1024;

// An application without windows that remembers each task's last status.
class BenchApp : public kvt::AppHandle {
 public:
  kvt::Runtime& runtime() override { return runtime_; }
  kvt::StateStore& states() override { return states_; }
  void emit_all(std::string_view, const kvt::Json& task) override {
    std::lock_guard lock(mutex_);
    status_[task.at("id").get<std::string>()] = task.at("status");
    changed_.notify_all();
  }
  // Waits until every task has ended; the ids that did not complete.
  std::vector<std::string> wait_all_ended(const std::vector<std::string>& ids) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      for (const auto& id : ids) {
        const auto& s = status_[id];
        if (s != "Completed" && !s.is_object()) return false;
      }
      return true;
    });
    std::vector<std::string> failed;
    for (const auto& id : ids) {
      if (status_[id] != "Completed") failed.push_back(id + " " + status_[id].dump());
    }
    return failed;
  }
  // Drops what this application remembers of the tasks, so that it does not count as theirs.
  void forget(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    for (const auto& id : ids) status_.erase(id);
  }

 private:
  kvt::Runtime runtime_{0};
  kvt::StateStore states_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, kvt::Json> status_;
};

kvt::CommandValue call(const kvt::CommandTable& table, BenchApp& app, std::string name,
                       kvt::Json args) {
  auto answer = std::make_shared<std::promise<kvt::CommandValue>>();
  auto future = answer->get_future();
  kvt::CommandCall call{std::move(name), kvt::CommandPayload(std::move(args)), "main",
                        [answer](kvt::CommandValue value) { answer->set_value(std::move(value)); }};
  if (!kvt::command_dispatcher(table, app, call)) return kvt::fail("no such command");
  return future.get();
}

// Peak and current resident set of this process, in KiB.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Samples the resident set while a transfer runs; the largest value seen.
class RssSampler {
 public:
  RssSampler()
      : thread_([this] {
          while (!done_) {
            peak_ = std::max(peak_.load(), status_kib("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  long stop() {
    done_ = true;
    thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  double seconds = 0;
  long peak_rss_kib = 0;
  bool ok = false;
};

Run manager_download(const kvt::CommandTable& table, BenchApp& app, const std::string& url,
                     const fs::path& dir, std::uint64_t size) {
  RssSampler sampler;
  const auto start = Clock::now();
  auto id =
      call(table, app, "add_download_task",
           {{"url", url}, {"fileNameDown", ""}, {"userinfo", nullptr}, {"saveDir", dir.string()}});
  if (!id || !call(table, app, "start_download", {{"taskId", id->get<std::string>()}})) return {};
  const auto failed = app.wait_all_ended({id->get<std::string>()});
  Run run{seconds_since(start), sampler.stop(), failed.empty()};
  // The finished task leaves the table so that the next run may take the same name.
  (void)call(table, app, "delete_download_task", {{"taskId", id->get<std::string>()}});
  const fs::path file = dir / kvt::file_name_from_url(url);
  std::error_code error;
  run.ok = run.ok && fs::file_size(file, error) == size;
  fs::remove(file, error);
  return run;
}

// curl -s -o FILE URL, started without a shell; then, for a like-for-like figure, fsync of
// the file as the manager does at the end.
std::pair<Run, double> curl_download(const std::string& url, const fs::path& dir,
                                     std::uint64_t size) {
  const fs::path file = dir / "curl.bin";
  std::vector<std::string> args = {"curl", "-s", "-o", file.string(), url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  const double transfer = seconds_since(start);
  const int fd = ::open(file.c_str(), O_WRONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  const double with_sync = seconds_since(start);
  Run run{transfer, 0,
          WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::file_size(file) == size};
  fs::remove(file);
  return {run, with_sync};
}

// Private memory of this process (USS: pages no other process maps), in KiB.
long private_kib() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// The account object the page passes as `userinfo` with every archive it queues.
kvt::Json page_account() {
  return {{"nick", "青柠定制工坊"},
          {"token", "c3RhbmQtaW4tdG9rZW4tcWluZ25pbmctMDAwMDAwMDAwMDAwMDAwMA=="},
          {"type", "tb"},
          {"seller_id", "2200002002"},
          {"expires_in", 86400},
          {"app_key", "58173620"},
          {"access_token", "c3RhbmQtaW4tYWNjZXNzLXFpbmduaW5nLTAwMDAwMDAwMDAwMDAwMDA="},
          {"refresh_token", "c3RhbmQtaW4tcmVmcmVzaC1xaW5nbmluZy0wMDAwMDAwMDAwMDAwMDA="},
          {"token_type", "Bearer"},
          {"lastLoginTime", 1765956000000},
          {"token_encrypted", true},
          {"access_token_encrypted", true},
          {"refresh_token_encrypted", true}};
}

struct FinishedFigures {
  long before_kib = 0;
  std::vector<std::pair<int, long>> after;  // finished tasks → private KiB
  int failed = 0;
};

// The loopback server of the finished-task figures, in a child process: its threads (one per
// connection, kept until it stops) are not this process's memory. Stops when destroyed.
class ArchiveServer {
 public:
  ArchiveServer() {
    int ready[2];
    int stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      kvt::testing::HttpTestServer server;
      server.set_route("/zip/archive.zip", {.generated_size = 48 * 1024, .etag = "\"a1\""});
      const std::uint16_t port = server.port();
      (void)!::write(ready[1], &port, sizeof port);
      char byte = 0;
      (void)!::read(stop[0], &byte, 1);  // returns when the parent closes its end
      server.stop();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_fd_ = stop[1];
    if (::read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(ready[0]);
  }
  ~ArchiveServer() {
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ArchiveServer(const ArchiveServer&) = delete;
  ArchiveServer& operator=(const ArchiveServer&) = delete;

  bool ok() const { return port_ != 0; }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/zip/archive.zip";
  }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
};

// Queues and runs `counts.back()` small archive downloads in batches of `batch`, as a pass
// queues them, and notes the private memory once each count of tasks has finished (and the
// transfers' threads have ended).
FinishedFigures finished_tasks(const kvt::CommandTable& table, BenchApp& app,
                               const ArchiveServer& server, const fs::path& dir,
                               const std::vector<int>& counts, int batch) {
  const kvt::Json account = page_account();
  FinishedFigures figures;
  figures.before_kib = private_kib();
  int done = 0;
  for (const int count : counts) {
    while (done < count) {
      std::vector<std::string> ids;
      for (int i = 0; i < batch && done + i < count; ++i) {
        const std::string tid = "6012" + std::to_string(1000000000 + done + i);
        auto id = call(table, app, "add_download_task",
                       {{"url", server.url()},
                        {"fileNameDown", "t小满_" + tid + "_颜色分类_红色;尺码_L.zip"},
                        {"userinfo", account},
                        {"saveDir", dir.string()}});
        if (!id) return figures;
        ids.push_back(id->get<std::string>());
        (void)call(table, app, "start_download", {{"taskId", ids.back()}});
      }
      figures.failed += static_cast<int>(app.wait_all_ended(ids).size());
      app.forget(ids);
      done += static_cast<int>(ids.size());
      // The page unpacks each archive and deletes it; the files are not what is measured.
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    }
    // Transfer threads end after their idle time; what they leave behind is what counts.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    figures.after.emplace_back(count, private_kib());
  }
  return figures;
}

void print_finished(const FinishedFigures& figures) {
  std::printf("\n== finished tasks (archives of 48 KiB, queued 50 at a time) ==\n");
  std::printf("private memory (USS) before: %ld KiB\n", figures.before_kib);
  for (const auto& [count, kib] : figures.after) {
    std::printf("after %d finished tasks: %ld KiB (%.1f KiB per task from the start)\n", count, kib,
                static_cast<double>(kib - figures.before_kib) / count);
  }
  if (figures.after.size() >= 2) {
    const auto& [few, few_kib] = figures.after.front();
    const auto& [many, many_kib] = figures.after.back();
    std::printf("per finished task between %d and %d: %.2f KiB; memory after %d / after %d: %.2f\n",
                few, many, static_cast<double>(many_kib - few_kib) / (many - few), many, few,
                static_cast<double>(many_kib) / static_cast<double>(few_kib));
  }
  std::printf("failed transfers: %d\n", figures.failed);
}

double mib_per_s(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / static_cast<double>(kMiB) / seconds;
}

}  // namespace

int finished_only(const fs::path& dir) {
  const ArchiveServer server;  // before this process starts its own threads
  if (!server.ok()) {
    std::fprintf(stderr, "the archive server did not start\n");
    return 1;
  }
  BenchApp app;
  if (auto installed = kvt::install_download_state(app); !installed) {
    std::fprintf(stderr, "install_download_state: %s\n", installed.error().c_str());
    return 1;
  }
  kvt::CommandTable table;
  kvt::register_download_commands(table);
  const FinishedFigures figures = finished_tasks(table, app, server, dir, {100, 2000}, 50);
  print_finished(figures);
  return figures.failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const bool only_finished = argc > 1 && std::string_view(argv[1]) == "finished";
  if (only_finished) {
    const fs::path dir =
        fs::temp_directory_path() / ("kvt-download-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int code = finished_only(dir);
    fs::remove_all(dir);
    return code;
  }
  const std::uint64_t big = (argc > 1 ? std::stoull(argv[1]) : 1024) * kMiB;
  const std::uint64_t small = 64 * kMiB;
  const std::uint64_t parallel_size = 20 * kMiB;
  constexpr int kParallel = 50;

  const fs::path dir =
      fs::temp_directory_path() / ("kvt-download-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  kvt::testing::HttpTestServer server;
  server.set_route("/big.bin", {.generated_size = big});
  server.set_route("/small.bin", {.generated_size = small});
  for (int i = 0; i < kParallel; ++i) {
    server.set_route("/p" + std::to_string(i) + ".bin", {.generated_size = parallel_size});
  }

  BenchApp app;
  if (auto installed = kvt::install_download_state(app); !installed) {
    std::fprintf(stderr, "install_download_state: %s\n", installed.error().c_str());
    return 1;
  }
  kvt::CommandTable table;
  kvt::register_download_commands(table);
  const long baseline_kib = status_kib("VmRSS:");

  const Run warm = manager_download(table, app, server.url("/small.bin"), dir, small);
  const long peak_after_small = status_kib("VmHWM:");
  Run ours;
  Run theirs;
  double theirs_synced = 0;
  for (int round = 0; round < 2; ++round) {
    const Run mine = manager_download(table, app, server.url("/big.bin"), dir, big);
    auto [curl, synced] = curl_download(server.url("/big.bin"), dir, big);
    if (!mine.ok || !curl.ok) {
      std::fprintf(stderr, "a transfer failed (manager %d, curl %d)\n", mine.ok, curl.ok);
      return 1;
    }
    if (round == 0 || mine.seconds < ours.seconds) ours = mine;
    if (round == 0 || curl.seconds < theirs.seconds) {
      theirs = curl;
      theirs_synced = synced;
    }
  }
  const long peak_after_big = status_kib("VmHWM:");

  std::vector<std::string> ids;
  const auto parallel_start = Clock::now();
  for (int i = 0; i < kParallel; ++i) {
    auto id = call(table, app, "add_download_task",
                   {{"url", server.url("/p" + std::to_string(i) + ".bin")},
                    {"fileNameDown", ""},
                    {"userinfo", nullptr},
                    {"saveDir", dir.string()}});
    ids.push_back(id->get<std::string>());
    (void)call(table, app, "start_download", {{"taskId", ids.back()}});
  }
  const auto failed = app.wait_all_ended(ids);
  const double parallel_seconds = seconds_since(parallel_start);
  int complete_files = 0;
  for (int i = 0; i < kParallel; ++i) {
    const fs::path file = dir / ("p" + std::to_string(i) + ".bin");
    if (fs::exists(file) && fs::file_size(file) == parallel_size) ++complete_files;
  }
  const long peak_after_parallel = status_kib("VmHWM:");
  server.stop();
  fs::remove_all(dir);

  std::printf("\n== download benchmark (loopback, files written to %s) ==\n",
              fs::temp_directory_path().c_str());
  std::printf("warm-up %llu MiB through the manager: %.2f s\n",
              static_cast<unsigned long long>(small / kMiB), warm.seconds);
  std::printf("%llu MiB through add_download_task+start_download: %.2f s, %.0f MiB/s\n",
              static_cast<unsigned long long>(big / kMiB), ours.seconds,
              mib_per_s(big, ours.seconds));
  std::printf(
      "%llu MiB with curl -o: %.2f s, %.0f MiB/s (%.2f s, %.0f MiB/s with fsync as the "
      "manager does)\n",
      static_cast<unsigned long long>(big / kMiB), theirs.seconds, mib_per_s(big, theirs.seconds),
      theirs_synced, mib_per_s(big, theirs_synced));
  std::printf("throughput ratio manager/curl: %.2f (against curl+fsync: %.2f)\n",
              theirs.seconds / ours.seconds, theirs_synced / ours.seconds);
  std::printf(
      "resident memory: %ld KiB before transfers; sampled peak %ld KiB during the %llu MiB "
      "transfer, %ld KiB during the %llu MiB one\n",
      baseline_kib, warm.peak_rss_kib, static_cast<unsigned long long>(small / kMiB),
      ours.peak_rss_kib, static_cast<unsigned long long>(big / kMiB));
  std::printf(
      "process peak (VmHWM): %ld KiB after %llu MiB, %ld KiB after %llu MiB, %ld KiB "
      "after the parallel run\n",
      peak_after_small, static_cast<unsigned long long>(small / kMiB), peak_after_big,
      static_cast<unsigned long long>(big / kMiB), peak_after_parallel);
  std::printf(
      "%d parallel downloads of %llu MiB: %d complete, %zu failed, %.2f s in all (%.0f "
      "MiB/s together)\n",
      kParallel, static_cast<unsigned long long>(parallel_size / kMiB), complete_files,
      failed.size(), parallel_seconds, mib_per_s(parallel_size * kParallel, parallel_seconds));
  if (!failed.empty() || complete_files != kParallel) return 1;
  const fs::path finished_dir = dir.string() + "-finished";
  fs::create_directories(finished_dir);
  const int code = finished_only(finished_dir);
  fs::remove_all(finished_dir);
  return code;
}
