// A file manager for the e2e tests: a session bus of its own (dbus-daemon, no service
// activation) on which it owns org.freedesktop.FileManager1 and answers every call, writing one
// line per call to the record file: the method name and its URIs, separated by spaces.
//
//   kvt_file_manager_stand_in FOLDER
//
// The bus listens on FOLDER/bus; the record is FOLDER/calls. Prints
// "ready file_manager bus=unix:path=…" once the name is owned, and ends (the bus with it) when
// its standard input closes. The bus also ends when this process dies without a word.

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' "
    "direction='in'/>"
    "</method></interface></node>";

// Whoever may connect may send, receive and own anything: the bus is the test's alone.
constexpr const char* kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>LISTEN</listen><auth>EXTERNAL</auth>"
    "<policy context='default'><allow send_destination='*'/><allow receive_sender='*'/>"
    "<allow own='*'/></policy>"
    "</busconfig>\n";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct NodeUnref {
  void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};
struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectUnref>;

int fail(const std::string& message) {
  std::cerr << "file_manager: " << message << std::endl;
  return 1;
}

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The bus dies with this process however it ends.
void die_with_parent(gpointer) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

class Bus {
 public:
  ~Bus() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    g_spawn_close_pid(pid_);
  }

  // Starts dbus-daemon listening in `folder`; its address, or empty with `error` set.
  std::string start(const fs::path& folder, std::string& error) {
    const fs::path socket = folder / "bus";
    const std::string address = "unix:path=" + socket.string();
    std::string config = kBusConfig;
    config.replace(config.find("LISTEN"), 6, address);
    const fs::path config_file = folder / "bus.conf";
    std::ofstream(config_file) << config;
    const std::string config_arg = "--config-file=" + config_file.string();
    const gchar* argv[] = {"dbus-daemon", "--nofork", "--nopidfile", config_arg.c_str(), nullptr};
    GError* spawn_error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       die_with_parent, nullptr, &pid_, &spawn_error)) {
      error = "dbus-daemon did not start: " + take_message(spawn_error);
      return {};
    }
    return address;
  }

 private:
  GPid pid_ = 0;
};

// Connects once the bus listens (it takes a moment to start); empty after 30 s.
Connection connect(const std::string& address, std::string& error) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    GError* connect_error = nullptr;
    Connection bus(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &connect_error));
    if (bus) return bus;
    error = take_message(connect_error);
    g_usleep(100 * 1000);
  }
  return {};
}

struct Service {
  fs::path record;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const auto& service = *static_cast<const Service*>(data);
  std::string line = method;
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  const gchar* uri = nullptr;
  while (g_variant_iter_loop(uris, "&s", &uri)) line += std::string(" ") + uri;
  g_variant_iter_free(uris);
  // One whole line per write, so that a reader never sees half a call.
  std::ofstream(service.record, std::ios::app) << line + "\n" << std::flush;
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer loop) {
  char buffer[256];
  const ssize_t got = ::read(0, buffer, sizeof buffer);
  if (got > 0) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: kvt_file_manager_stand_in FOLDER");
  const fs::path folder = argv[1];
  Service service{folder / "calls"};
  std::ofstream(service.record).flush();

  std::string error;
  Bus bus;
  const std::string address = bus.start(folder, error);
  if (address.empty()) return fail(error);
  Connection connection = connect(address, error);
  if (!connection) return fail("no bus at " + address + ": " + error);

  GError* parse_error = nullptr;
  std::unique_ptr<GDBusNodeInfo, NodeUnref> node(
      g_dbus_node_info_new_for_xml(kInterface, &parse_error));
  if (!node) return fail(take_message(parse_error));
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  GError* register_error = nullptr;
  if (g_dbus_connection_register_object(connection.get(), kPath, node->interfaces[0], &vtable,
                                        &service, nullptr, &register_error) == 0) {
    return fail(take_message(register_error));
  }
  GError* own_error = nullptr;
  GVariant* owned = g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kName, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &own_error);
  if (owned == nullptr) return fail(take_message(own_error));
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  if (reply != 1 /* PRIMARY_OWNER */) return fail("the name is taken");

  std::unique_ptr<GMainLoop, LoopUnref> loop(g_main_loop_new(nullptr, FALSE));
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin,
                 loop.get());
  g_io_channel_unref(input);
  std::cout << "ready file_manager bus=" << address << std::endl;
  g_main_loop_run(loop.get());
  g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
  return 0;
}
