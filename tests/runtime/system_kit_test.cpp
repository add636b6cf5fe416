// The system kit on real descriptors: path normalising, whole writes through short and
// interrupted writes, and descriptors released by their owner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/path_components.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/write_all.hpp"

namespace kvt {
namespace {

using Parts = std::vector<std::string_view>;

TEST(SystemKit, NormalisesPathsInOneReading) {
  struct Case {
    std::string_view path;
    std::optional<Parts> parts;  // nothing: the path climbs above its start
  };
  const std::vector<Case> cases = {
      {"", Parts{}},
      {"/", Parts{}},
      {"a/b", Parts{"a", "b"}},
      {"/a//b/", Parts{"a", "b"}},
      {R"(a\b\c)", Parts{"a", "b", "c"}},
      {R"(a/b\c/)", Parts{"a", "b", "c"}},
      {"./a/./b/.", Parts{"a", "b"}},
      {"a/../b", Parts{"b"}},
      {"a/b/..", Parts{"a"}},
      {"a/b/../../c", Parts{"c"}},
      {"...", Parts{"..."}},
      {"a/..b/.c", Parts{"a", "..b", ".c"}},
      {R"(C:\x\..\y)", Parts{"C:", "y"}},
      {"..", std::nullopt},
      {"/../a", std::nullopt},
      {"a/../..", std::nullopt},
      {R"(a\..\..\b)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised_components(c.path), c.parts) << c.path;
}

// A signal that only interrupts: no handler work, and no restarting of the system call.
void install_interrupting_signal() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
}

// Writes `size` bytes into a pipe of one page that a reader empties in small pieces, so the
// system takes the write in many short writes; with `interrupt` a signal keeps arriving at the
// writing thread, which cuts writes short or interrupts them before any byte.
std::string write_through_small_pipe(std::size_t size, bool interrupt) {
  std::array<int, 2> ends{};
  EXPECT_EQ(::pipe(ends.data()), 0);
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  (void)::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);
  std::string sent(size, '\0');
  for (std::size_t i = 0; i < size; ++i) sent[i] = static_cast<char>('a' + i % 26);

  std::string received;
  std::thread reader([&] {
    std::array<char, 700> piece{};
    for (ssize_t n; (n = ::read(read_end.get(), piece.data(), piece.size())) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      received.append(piece.data(), static_cast<std::size_t>(n));
    }
  });
  std::atomic<bool> writing = true;
  const pthread_t writer = pthread_self();
  std::thread signaller([&] {
    while (interrupt && writing) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const Status written = write_all(write_end.get(), sent);
  writing = false;
  signaller.join();
  write_end.reset();
  reader.join();
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(received.size(), sent.size());
  return received == sent ? "whole" : "damaged";
}

TEST(SystemKit, WritesWholeBuffersThroughShortAndInterruptedWrites) {
  install_interrupting_signal();
  struct Case {
    std::size_t size;
    bool interrupt;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{4096, false}, Case{1 << 20, false},
                       Case{1 << 20, true}, Case{4 << 20, true}}) {
    EXPECT_EQ(write_through_small_pipe(c.size, c.interrupt), "whole")
        << c.size << " bytes, interrupted: " << c.interrupt;
  }
}

TEST(SystemKit, AFailedWriteSaysWhy) {
  std::array<int, 2> pair{};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
  UniqueFd mine(pair[0]);
  ::close(pair[1]);
  // The peer is gone: an error, and no SIGPIPE ends the test.
  const Status sent = send_all(mine.get(), "hello");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Broken pipe");

  std::array<int, 2> ends{};
  ASSERT_EQ(::pipe(ends.data()), 0);
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  const Status into_read_end = write_all(read_end.get(), "x");
  ASSERT_FALSE(into_read_end);
  EXPECT_EQ(into_read_end.error(), "Bad file descriptor");
  EXPECT_FALSE(write_all(-1, "x"));
}

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(SystemKit, ADescriptorIsReleasedOnceByWhoeverOwnsItLast) {
  auto open_one = [] {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
  };
  {  // the owner going closes it
    const int fd = open_one();
    { UniqueFd owner(fd); }
    EXPECT_FALSE(is_open(fd));
  }
  {  // a move hands it over: the moved-from owns nothing, the new owner closes it
    const int fd = open_one();
    std::optional<UniqueFd> first(std::in_place, fd);
    UniqueFd second(std::move(*first));
    EXPECT_FALSE(*first);
    first.reset();
    EXPECT_TRUE(is_open(fd));
    EXPECT_EQ(second.get(), fd);
  }
  {  // assigning over an owner closes what it held
    const int held = open_one(), next = open_one();
    UniqueFd owner(held);
    owner = UniqueFd(next);
    EXPECT_FALSE(is_open(held));
    EXPECT_TRUE(is_open(next));
  }
  {  // close reports, and leaves nothing to close again
    const int fd = open_one();
    UniqueFd owner(fd);
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(is_open(fd));
    EXPECT_FALSE(owner);
    EXPECT_TRUE(owner.close());
  }
  {  // a failed open owns nothing
    UniqueFd none(-1);
    EXPECT_FALSE(none);
    EXPECT_TRUE(none.close());
  }
}

}  // namespace
}  // namespace kvt
