/*
 * Tests the single-instance guard: the byte encoding of a second start's working folder and
 * arguments, and how InstanceGuard decides between becoming the first instance, handing its start
 * over, or reporting it unacknowledged. The Guard fixture gives each test a fresh folder holding
 * the lock and socket paths that every acquire in that test shares. Hand-over is served by the
 * first instance's GLib main loop, so tests that expect it pump the default context themselves,
 * while tests that fake a holder bind their own Unix socket at the same path.
 */
#include "framework/plugins/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

namespace kvt {
namespace {

namespace fs = std::filesystem;

TEST(SecondStartBytes, RoundTripKeepsEveryArgumentWhole) {
  // Arguments carry '|', quotes, a newline, a NUL and a 0xff byte, plus an empty string, so the
  // encoding cannot rely on separators or terminated text.
  const SecondStart start{
      "/home/u/dir|x",
      {"/usr/bin/kvt", "velmor-58173620://a|b?c=\"d\"\n", std::string("\xff\x00z", 3), ""}};
  const std::string bytes = encode_second_start(start);
  auto decoded = decode_second_start(bytes);
  ASSERT_TRUE(decoded && decoded->has_value());
  EXPECT_EQ((*decoded)->working_dir, start.working_dir);
  EXPECT_EQ((*decoded)->args, start.args);
  // Every prefix is incomplete, never wrong.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto partial = decode_second_start(std::string_view(bytes).substr(0, n));
    ASSERT_TRUE(partial) << n;
    EXPECT_FALSE(partial->has_value()) << n;
  }
  // A foreign header or a trailing byte is an error, unlike a truncated buffer, which decodes to
  // an empty result.
  EXPECT_FALSE(decode_second_start("HTTP/1.1"));
  EXPECT_FALSE(decode_second_start(bytes + "x"));
}

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs apart, and remove_all clears what an earlier run
    // left.
    dir_ = fs::temp_directory_path() / ("kvt-guard-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    paths_ = {dir_ / "app.lock", dir_ / "app.sock"};
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  GuardPaths paths_;
};

TEST_F(Guard, ASecondStartIsHandedToTheFirst) {
  InstanceGuard first;
  ASSERT_EQ(first.acquire(paths_, {"/", {"first"}}), InstanceGuard::Outcome::First);
  std::optional<SecondStart> received;
  first.listen([&](SecondStart start) { received = std::move(start); });

  const SecondStart start{"/work", {"/usr/bin/kvt", "velmor-58173620://x?a=1|2"}};
  // The second acquire runs on another thread because it waits for the acknowledgement while this
  // thread pumps the loop, which the polling below does for up to about five seconds.
  auto second = std::async(std::launch::async, [&] {
    InstanceGuard guard;
    return guard.acquire(paths_, start);
  });
  // The first instance's loop serves the hand-over.
  for (int i = 0; i < 500 && !received; ++i)
    g_main_context_iteration(nullptr, FALSE), usleep(10000);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->working_dir, "/work");
  EXPECT_EQ(received->args, start.args);
  EXPECT_EQ(second.get(), InstanceGuard::Outcome::HandedOver);
}

TEST_F(Guard, AnUnreachableHolderLeavesTheStartAFirstInstance) {
  InstanceGuard first;
  ASSERT_EQ(first.acquire(paths_, {"/", {"first"}}), InstanceGuard::Outcome::First);
  fs::remove(paths_.socket);  // the holder is not listening (yet)
  InstanceGuard second;
  EXPECT_EQ(second.acquire(paths_, {"/", {"second"}}), InstanceGuard::Outcome::First);
}

TEST_F(Guard, AHolderThatDoesNotAcknowledgeLeavesTheStartNotTaken) {
  InstanceGuard first;
  ASSERT_EQ(first.acquire(paths_, {"/", {"first"}}), InstanceGuard::Outcome::First);
  // The holder's socket takes connections but nobody serves them: nothing is ever read or
  // answered.
  InstanceGuard second;
  // The 300 ms limit bounds how long acquire waits for an answer that never comes.
  EXPECT_EQ(second.acquire(paths_, {"/", {"second"}}, std::chrono::milliseconds(300)),
            InstanceGuard::Outcome::Unacknowledged);

  // A holder that reads the start and closes, or answers something else, has not taken it.
  for (std::string answer : {"", "X"}) {
    fs::remove(paths_.socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no terminator; the zero-initialised address supplies it.
    paths_.socket.native().copy(address.sun_path, paths_.socket.native().size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    std::thread holder([fd, answer] {
      const int peer = ::accept(fd, nullptr, nullptr);
      char buffer[256];
      // Reads to end of stream, so any answer is sent only after the whole start has arrived.
      while (::read(peer, buffer, sizeof buffer) > 0) {
      }
      if (!answer.empty()) (void)::write(peer, answer.data(), answer.size());
      ::close(peer);
    });
    InstanceGuard again;
    // An empty answer means closing without writing, and "X" is a wrong reply; neither counts as
    // taken.
    EXPECT_EQ(again.acquire(paths_, {"/", {"again"}}), InstanceGuard::Outcome::Unacknowledged)
        << '"' << answer << '"';
    holder.join();
    ::close(fd);
  }
}

TEST_F(Guard, AStaleSocketOfACrashedInstanceIsReplaced) {
  { std::ofstream(paths_.socket) << "stale"; }
  InstanceGuard first;
  EXPECT_EQ(first.acquire(paths_, {"/", {"first"}}), InstanceGuard::Outcome::First);
  EXPECT_TRUE(fs::is_socket(paths_.socket));
}

TEST_F(Guard, PathsLiveInThePrivateRuntimeFolder) {
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  auto paths = guard_paths("com.velmor.kvt");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->lock, dir_ / "com.velmor.kvt.lock");
  EXPECT_EQ(paths->socket, dir_ / "com.velmor.kvt.sock");
}

}  // namespace
}  // namespace kvt
