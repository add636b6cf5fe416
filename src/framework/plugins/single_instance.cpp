/*
 * Keeps one running instance per user: the first start holds an exclusive lock on a file and
 * listens on a Unix socket beside it, while a later start fails to take the lock, connects, sends
 * its working folder and arguments in a length-prefixed frame and waits for a one-byte 'K'.
 * acquire runs during plugin setup; listen runs later from the plugin's start callback and adds a
 * GLib watch on the socket. Each accepted connection from the same user buffers bytes until
 * decode_second_start reports a whole frame, which is acknowledged and passed to the handler on
 * the main loop.
 */
#include "framework/plugins/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "runtime/console.hpp"
#include "runtime/errno_text.hpp"
#include "runtime/write_all.hpp"

namespace kvt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "KVT1";
// Caps both the bytes buffered per connection and the length of any one piece.
constexpr std::size_t kMaxHandover = 1 << 20;  // a hand-over is a few arguments, never this much

// Little-endian: 5 is written as the bytes 05 00 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The caller must have checked that four bytes exist at `at`.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// The zeroed struct leaves a terminating NUL after the copy; a path that would leave no room for
// it is refused.
bool fill_address(sockaddr_un& address, const fs::path& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return true;
}

enum class HandOver { Acknowledged, Unacknowledged, Unreachable };

// Hands `start` to the instance listening at `socket` and waits for its acknowledgement.
HandOver hand_over(const fs::path& socket, const SecondStart& start,
                   std::chrono::milliseconds wait) {
  sockaddr_un address;
  if (!fill_address(address, socket)) return HandOver::Unreachable;
  // Any failure before the connection is made counts as Unreachable, which acquire treats as no
  // running instance.
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return HandOver::Unreachable;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return HandOver::Unreachable;
  }
  bool acknowledged = false;
  if (send_all(fd.get(), encode_second_start(start))) {
    ::shutdown(fd.get(), SHUT_WR);
    pollfd p{fd.get(), POLLIN, 0};
    int ready = 0;
    // A signal restarts the poll with the full wait; only a 'K' arriving in time is an
    // acknowledgement.
    do {
      ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    } while (ready < 0 && errno == EINTR);
    char ack = 0;
    acknowledged = ready > 0 && ::read(fd.get(), &ack, 1) == 1 && ack == 'K';
  }
  // A failed send still counts as Unacknowledged, since an instance did accept the connection.
  return acknowledged ? HandOver::Acknowledged : HandOver::Unacknowledged;
}

struct Connection {
  UniqueFd fd;
  std::string buffer;
  // Points into the Listener, which is never freed.
  std::function<void(SecondStart)>* on_start;
};

// Nonblocking reads that would block are retried on the next event. The connection ends on
// end-of-file or error, on bytes that cannot be a hand-over, on a complete frame or past the size
// cap; only a complete frame is acknowledged and handed on, the others are dropped silently.
gboolean on_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  char chunk[4096];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n > 0) connection->buffer.append(chunk, static_cast<std::size_t>(n));
  auto decoded = decode_second_start(connection->buffer);
  const bool done =
      n <= 0 || !decoded || decoded->has_value() || connection->buffer.size() > kMaxHandover;
  if (!done) return G_SOURCE_CONTINUE;
  if (decoded && decoded->has_value()) {
    (void)::send(fd, "K", 1, MSG_NOSIGNAL);
    SecondStart start = std::move(**decoded);
    // The handler pointer is copied before the delete, which also closes the socket, so the
    // handler runs after the connection is gone.
    auto* on_start = connection->on_start;
    delete connection;
    (*on_start)(std::move(start));
    return G_SOURCE_REMOVE;
  }
  delete connection;
  return G_SOURCE_REMOVE;
}

struct Listener {
  int fd;
  std::function<void(SecondStart)> on_start;
};

gboolean on_connection(gint listen_fd, GIOCondition, gpointer data) {
  auto* listener = static_cast<Listener*>(data);
  // Accepted nonblocking so on_readable's reads never stall the main loop; a failed accept keeps
  // listening.
  UniqueFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd) return G_SOURCE_CONTINUE;
  // Only this user's own processes may hand over a start.
  ucred peer{};
  socklen_t length = sizeof peer;
  // A peer of another user is closed by the fd's destructor when this returns.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != ::getuid()) {
    return G_SOURCE_CONTINUE;
  }
  // Owned by its GLib source until the connection ends (on_readable deletes it).
  const int watched = fd.get();
  auto* connection = new Connection{std::move(fd), {}, &listener->on_start};
  g_unix_fd_add(watched, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                connection);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Frame: magic, a count of pieces (the working folder plus each argument), then each piece as
// length and bytes. E.g. folder "/h" and args {"x"}: "KVT1", 2, 2, "/h", 1, "x", 19 bytes in all.
std::string encode_second_start(const SecondStart& start) {
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(start.args.size() + 1));
  put_u32(out, static_cast<std::uint32_t>(start.working_dir.size()));
  out += start.working_dir;
  for (const auto& arg : start.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  return out;
}

// Three results: a failure when the bytes cannot start a hand-over, an empty optional when they
// are a valid prefix needing more bytes, and a value when they are exactly one whole frame. E.g.
// "KV" needs more, "KX" fails.
Result<std::optional<SecondStart>> decode_second_start(std::string_view bytes) {
  if (bytes.size() < kMagic.size()) {
    if (kMagic.substr(0, bytes.size()) != bytes) return fail("not a hand-over");
    return std::optional<SecondStart>();
  }
  if (!bytes.starts_with(kMagic)) return fail("not a hand-over");
  std::size_t at = kMagic.size();
  if (bytes.size() < at + 4) return std::optional<SecondStart>();
  const std::uint32_t count = get_u32(bytes, at);
  at += 4;
  // A count of zero is refused, which keeps pieces.front() below valid.
  if (count == 0 || count > 65536) return fail("bad hand-over count");
  std::vector<std::string> pieces;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (bytes.size() < at + 4) return std::optional<SecondStart>();
    const std::uint32_t length = get_u32(bytes, at);
    at += 4;
    if (length > kMaxHandover) return fail("bad hand-over length");
    if (bytes.size() < at + length) return std::optional<SecondStart>();
    pieces.emplace_back(bytes.substr(at, length));
    at += length;
  }
  // A whole frame followed by more bytes fails instead of decoding.
  if (at != bytes.size()) return fail("trailing bytes after the hand-over");
  SecondStart start;
  start.working_dir = std::move(pieces.front());
  start.args.assign(std::make_move_iterator(pieces.begin() + 1),
                    std::make_move_iterator(pieces.end()));
  return std::optional<SecondStart>(std::move(start));
}

// Uses XDG_RUNTIME_DIR when it is absolute; otherwise a folder "<identifier>-<uid>" in the temp
// folder, accepted only if lstat finds a real directory of this user with no group or other
// permissions. E.g. "app" and uid 1000 give /tmp/app-1000/app.lock and app.sock.
Result<GuardPaths> guard_paths(const std::string& identifier) {
  fs::path dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    dir = runtime;
  } else {
    dir = fs::temp_directory_path() / (identifier + "-" + std::to_string(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("cannot create " + dir.string() + ": " + errno_text(errno));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
      return fail(dir.string() + " is not a private folder of this user");
    }
  }
  return GuardPaths{dir / (identifier + ".lock"), dir / (identifier + ".sock")};
}

InstanceGuard::~InstanceGuard() = default;

InstanceGuard::Outcome InstanceGuard::acquire(const GuardPaths& paths, const SecondStart& start,
                                              std::chrono::milliseconds acknowledgement_wait) {
  lock_fd_ = UniqueFd(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The lock is held for as long as lock_fd_ stays open; LOCK_NB makes a held lock fail at once
  // instead of waiting.
  if (lock_fd_ && ::flock(lock_fd_.get(), LOCK_EX | LOCK_NB) == 0) {
    // The lock is ours: a socket file left by a crashed instance is stale.
    ::unlink(paths.socket.c_str());
    sockaddr_un address;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // If any step fails, the process still counts as first but has no socket, so listen does
    // nothing and later starts cannot hand over.
    if (fd && fill_address(address, paths.socket) &&
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd.get(), 8) == 0) {
      listen_fd_ = std::move(fd);
      socket_path_ = paths.socket;
    }
    return Outcome::First;
  }
  // Closing the descriptor leaves this process holding nothing.
  lock_fd_.reset();
  switch (hand_over(paths.socket, start, acknowledgement_wait)) {
    case HandOver::Acknowledged:
      return Outcome::HandedOver;
    case HandOver::Unacknowledged:
      return Outcome::Unacknowledged;
    // With no one listening, this start carries on as a first instance although another holds the
    // lock.
    case HandOver::Unreachable:
      break;
  }
  return Outcome::First;
}

void InstanceGuard::listen(std::function<void(SecondStart)> on_start) {
  if (!listen_fd_) return;
  // Lives as long as the process: the source is never removed.
  auto* listener = new Listener{listen_fd_.get(), std::move(on_start)};
  g_unix_fd_add(listen_fd_.get(), G_IO_IN, on_connection, listener);
}

namespace {

// An empty string when the current folder cannot be read.
std::string current_dir() {
  std::error_code error;
  auto dir = fs::current_path(error);
  return error ? std::string() : dir.string();
}

}  // namespace

// Setup runs before the application starts: without usable guard paths it runs unguarded, a
// handed-over start exits with 0, an unacknowledged one with 1. The guard is shared with the start
// callback and the listener's handler, so the lock and socket stay open while they live.
Plugin single_instance_plugin(SecondStartHandler on_second_instance) {
  Plugin p{"single-instance"};
  p.setup = [on_second_instance](const PluginSetupInfo& info) -> Result<PluginStart> {
    auto paths = guard_paths(info.context.config.identifier);
    if (!paths) {
      console::err("single instance guard unavailable: " + paths.error());
      return PluginStart{};
    }
    auto guard = std::make_shared<InstanceGuard>();
    switch (guard->acquire(*paths, {current_dir(), info.args})) {
      case InstanceGuard::Outcome::HandedOver:
        end_process(0);
      case InstanceGuard::Outcome::Unacknowledged:
        console::err("the running instance did not acknowledge this start; it ends");
        end_process(1);
      case InstanceGuard::Outcome::First:
        break;
    }
    // Listening starts only once the application handle exists; each later start's arguments and
    // working folder go to on_second_instance.
    return PluginStart([guard, on_second_instance](AppHandle& app) {
      guard->listen([guard, on_second_instance, &app](SecondStart start) {
        on_second_instance(app, std::move(start.args), std::move(start.working_dir));
      });
    });
  };
  return p;
}

}  // namespace kvt
