// Showing a file through a file-manager service on a private session bus that answers late or
// never: the call is answered without holding up its caller, and xdg-open starts only after
// the service failed.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "fake_app.hpp"
#include "shell/file_commands.hpp"

// posix_spawnp receives this environment, so the daemon sees PATH and bus variables as changed by
// setenv at the moment of the spawn.
extern char** environ;

namespace kvt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the condition before each 10 ms sleep, so a condition already true returns at once; false
// means the limit passed while the condition still failed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A FileManager1 service on the bus at `address`, on a thread of its own. ShowItems is answered
// after `delay`, or never when `delay` is empty. Each call is recorded with whether the
// xdg-open stand-in had run by then.
class FakeFileManager {
 public:
  // Blocks until the service thread reports whether it registered the object and requested the
  // name; run must not touch `started` after set_value, because the promise is a local of this
  // constructor and ends once get() returns.
  FakeFileManager(std::string address, std::optional<std::chrono::milliseconds> delay,
                  fs::path xdg_record)
      : address_(std::move(address)), delay_(delay), xdg_record_(std::move(xdg_record)) {
    std::promise<bool> started;
    auto owned = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    ready_ = owned.get();
  }
  // The quit is queued onto the service's own context, so the loop stops on its own thread; join
  // then waits for run to answer held calls and close the connection, and when loop_ is null run
  // has already finished.
  ~FakeFileManager() {
    if (loop_ != nullptr) g_main_context_invoke(context_, quit, loop_);
    thread_.join();
  }
  bool ready() const { return ready_; }
  // Returns a copy under the mutex because on_call appends from the service thread while the test
  // reads.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Returning G_SOURCE_REMOVE makes the invoke run once.
  static gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  // The new context is made this thread's default before the connection is created, so its method
  // calls and the delayed replies are all dispatched by the loop run below; the connection flags
  // make it authenticate and register with the bus.
  void run(std::promise<bool>& started) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface>"
        "</node>",
        nullptr);
    // Static because the registration keeps the vtable's address for the object's whole lifetime;
    // only method calls are handled.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    bool ok =
        bus != nullptr && node != nullptr &&
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr) != 0;
    // RequestName is sent only once the object is registered, so any call routed by the name finds
    // a handler; ok records that a reply came back within 5000 ms.
    if (ok) {
      GVariant* owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      ok = owned != nullptr;
      if (owned != nullptr) g_variant_unref(owned);
    }
    // loop_ is assigned before set_value, so the constructor, and through it the destructor, see
    // the final value once get() returns.
    loop_ = ok ? g_main_loop_new(context_, FALSE) : nullptr;
    started.set_value(ok);
    if (loop_ != nullptr) g_main_loop_run(loop_);
    // Calls held because no delay was set get an error reply once the loop has stopped, so the
    // caller is not left waiting on a closing connection.
    for (GDBusMethodInvocation* held : unanswered_) {
      g_dbus_method_invocation_return_error_literal(held, G_IO_ERROR, G_IO_ERROR_CANCELLED, "bye");
    }
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    // Flushing before the unref pushes those error replies out before the connection closes.
    if (bus != nullptr) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Reads the first element of the URI array, leaving the string empty when the array is empty,
  // and records it with "before" or "after" according to whether the xdg-open record file already
  // exists at that moment.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& service = *static_cast<FakeFileManager*>(self);
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    std::string uri;
    if (g_variant_n_children(uris) > 0) {
      GVariant* item = g_variant_get_child_value(uris, 0);
      uri = g_variant_get_string(item, nullptr);
      g_variant_unref(item);
    }
    g_variant_unref(uris);
    {
      std::lock_guard lock(service.mutex_);
      service.calls_.push_back(uri + (fs::exists(service.xdg_record_) ? " after" : " before") +
                               " xdg-open");
    }
    // With no delay the invocation is kept unanswered until run ends, which is how a service that
    // never answers is built.
    if (!service.delay_) {
      service.unanswered_.push_back(invocation);
      return;
    }
    // The reply is sent from a timeout on the service's context, e.g. 300 ms after the call, so
    // the loop keeps serving other calls meanwhile.
    GSource* later = g_timeout_source_new(static_cast<guint>(service.delay_->count()));
    g_source_set_callback(
        later,
        [](gpointer held) -> gboolean {
          g_dbus_method_invocation_return_value(static_cast<GDBusMethodInvocation*>(held), nullptr);
          return G_SOURCE_REMOVE;
        },
        invocation, nullptr);
    g_source_attach(later, service.context_);
    g_source_unref(later);
  }

  std::string address_;
  std::optional<std::chrono::milliseconds> delay_;
  fs::path xdg_record_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<GDBusMethodInvocation*> unanswered_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::thread thread_;
  bool ready_ = false;
};

// Installs the same argument-recording xdg-open as the other suite ahead of the real PATH, plus
// shown.zip as the file to show; the bus address is saved but left unchanged until a test starts a
// bus.
class FileManagerBus : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kvt-fm-bus-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    record_ = root_ / "xdg-open.args";
    std::ofstream(root_ / "bin" / "xdg-open")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record_.string()
        << ".tmp && mv " << record_.string() << ".tmp " << record_.string() << "\n";
    fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
    std::ofstream(root_ / "shown.zip") << "x";
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_bus_ = bus;
  }
  // The daemon is terminated and reaped before the folder holding its socket is removed; the
  // environment is restored for the tests that follow.
  void TearDown() override {
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    if (listener_ >= 0) ::close(listener_);
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_.c_str(), 1);
    fs::remove_all(root_);
  }

  // A session bus of the test's own; the process sees only it.
  std::string start_bus() {
    // --nofork keeps the spawned pid the daemon itself, so TearDown's kill reaches it; the address
    // is exported only after the socket file appears, so the command never sees an address nobody
    // is listening on.
    const std::string address = "unix:path=" + (root_ / "bus").string();
    const std::string listen = "--address=" + address;
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile", listen};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv.data(), environ), 0);
    EXPECT_TRUE(wait_until([&] { return fs::exists(root_ / "bus"); }));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return address;
  }

  // A bus socket that takes connections and never says a word.
  void start_silent_bus() {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string path = (root_ / "silent").string();
    // The path plus its terminator must fit sun_path; the zero-initialised struct supplies the
    // terminator that copy does not write.
    ASSERT_LT(path.size(), sizeof(where.sun_path));
    path.copy(where.sun_path, path.size());
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
    ASSERT_EQ(::listen(listener_, 8), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  }

  // The promise sits behind a shared_ptr held by the responder, so it stays alive however long the
  // command keeps that responder.
  struct Pending {
    std::shared_ptr<std::promise<CommandValue>> answer =
        std::make_shared<std::promise<CommandValue>>();
    std::future<CommandValue> future = answer->get_future();
  };

  // Dispatches open_file_in_directory; returns whether it had been answered by the time the
  // dispatcher returned.
  bool dispatch_open(Pending& pending) {
    CommandCall call{
        "open_file_in_directory", Json{{"path", (root_ / "shown.zip").string()}}, "main",
        [answer = pending.answer](CommandValue value) { answer->set_value(std::move(value)); }};
    EXPECT_TRUE(command_dispatcher(table_, app_, call));
    return pending.future.wait_for(0s) == std::future_status::ready;
  }

  // Matches the URI the command sends: canonical resolves any symlinks in the temporary folder's
  // path.
  std::string shown_uri() const { return "file://" + fs::canonical(root_ / "shown.zip").string(); }

  fs::path root_, record_;
  std::string saved_path_, saved_bus_;
  pid_t daemon_ = 0;
  int listener_ = -1;
  // Only the file commands are registered, built once per test by the lambda.
  CommandTable table_ = [] {
    CommandTable table;
    register_file_commands(table);
    return table;
  }();
  testing::FakeApp app_;
};

// The service never replies, so the answer and the xdg-open record can only come from the command
// giving up on the bus by itself; the record holds the folder containing shown.zip.
TEST_F(FileManagerBus, AServiceThatNeverAnswersGivesWayToXdgOpen) {
  start_bus();
  FakeFileManager service(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::nullopt, record_);
  ASSERT_TRUE(service.ready());
  Pending open;
  EXPECT_FALSE(dispatch_open(open));  // the dispatcher returned before the service answered
  // Other calls are answered while the service holds the request.
  ASSERT_TRUE(wait_until([&] { return !service.calls().empty(); }));
  // A greet answered while the request is held shows the held call does not block the command
  // table.
  EXPECT_EQ(testing::call_command(table_, app_, "greet", Json{{"name", "a"}}),
            Json("Hello, a! You've been greeted from the native side!"));
  ASSERT_EQ(open.future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(open.future.get(), Json(nullptr));
  ASSERT_TRUE(wait_until([&] { return fs::exists(record_); }));
  std::ifstream record(record_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(record), {}),
            fs::canonical(root_).string() + "\n");
  // Exactly one ShowItems call, recorded before xdg-open ran: the opener starts only after the
  // service route failed.
  EXPECT_EQ(service.calls(), std::vector<std::string>{shown_uri() + " before xdg-open"});
}

// The service answers after 300 ms, so the answer arrives late but no xdg-open should follow; the
// final one-second wait checks the record never appears.
TEST_F(FileManagerBus, ASlowServiceThatAnswersIsTheOnlyWay) {
  start_bus();
  FakeFileManager service(std::getenv("DBUS_SESSION_BUS_ADDRESS"), 300ms, record_);
  ASSERT_TRUE(service.ready());
  Pending open;
  EXPECT_FALSE(dispatch_open(open));
  ASSERT_EQ(open.future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(open.future.get(), Json(nullptr));
  EXPECT_EQ(service.calls(), std::vector<std::string>{shown_uri() + " before xdg-open"});
  EXPECT_FALSE(wait_until([&] { return fs::exists(record_); }, 1s));
}

// No service exists and the handshake never completes, yet the command still answers null and
// falls back to xdg-open.
TEST_F(FileManagerBus, ABusThatNeverCompletesItsHandshakeGivesWayToXdgOpen) {
  start_silent_bus();
  Pending open;
  EXPECT_FALSE(dispatch_open(open));
  ASSERT_EQ(open.future.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(open.future.get(), Json(nullptr));
  EXPECT_TRUE(wait_until([&] { return fs::exists(record_); }));
}

}  // namespace
}  // namespace kvt
