#include "framework/api/file_manager.hpp"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <optional>

namespace kvt {
namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string take_message(GError* error) {
  ErrorPtr owned(error);
  return owned ? owned->message : "unknown error";
}

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

// One ShowItems request. The connection and the call report to the requesting thread's own main
// context; a bus that never completes its handshake may never report at all, so the state is
// shared with the callbacks and the request ends at its deadline whatever they do.
struct ShowRequest {
  std::string uri;
  int timeout_ms = 0;
  std::unique_ptr<GCancellable, GObjectUnref<GCancellable>> cancel{g_cancellable_new()};
  std::optional<Status> result;

  void finish(Status status) {
    if (result) return;
    result = std::move(status);
    g_cancellable_cancel(cancel.get());
  }
};
using SharedRequest = std::shared_ptr<ShowRequest>;

// user_data of a GLib callback that runs once: owns one reference until then.
gpointer hold(const SharedRequest& request) {
  return new SharedRequest(request);
}
SharedRequest take(gpointer data) {
  std::unique_ptr<SharedRequest> held(static_cast<SharedRequest*>(data));
  return *held;
}

void on_reply(GObject* bus, GAsyncResult* result, gpointer data) {
  auto request = take(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr) return request->finish(fail(take_message(error)));
  g_variant_unref(reply);
  request->finish({});
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto request = take(data);
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref<GDBusConnection>> bus(
      g_dbus_connection_new_for_address_finish(result, &error));
  if (!bus) return request->finish(fail(take_message(error)));
  if (request->result) return;
  const std::array<const gchar*, 2> uris = {request->uri.c_str(), nullptr};
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         request->timeout_ms, request->cancel.get(), on_reply, hold(request));
}

}  // namespace

Status show_item_in_file_manager(const std::filesystem::path& item,
                                 std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(item.c_str(), nullptr, &error),
                                                &g_free);
  if (!uri) return fail(take_message(error));

  auto request = std::make_shared<ShowRequest>();
  request->uri = uri.get();
  request->timeout_ms = static_cast<int>(timeout.count());

  std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(
      deadline,
      [](gpointer data) -> gboolean {
        static_cast<ShowRequest*>(data)->finish(fail("the file manager did not answer in time"));
        return G_SOURCE_REMOVE;
      },
      request.get(), nullptr);
  g_source_attach(deadline, context.get());
  // A connection of the request's own: it ends with the request, and its end never ends the
  // program as the shared session connection's would.
  std::unique_ptr<gchar, decltype(&g_free)> address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error), &g_free);
  if (!address) {
    request->finish(fail(take_message(error)));
  } else {
    g_dbus_connection_new_for_address(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, request->cancel.get(), on_bus, hold(request));
  }
  while (!request->result) g_main_context_iteration(context.get(), TRUE);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  // A call the cancellation ended reports once more; let it release its reference now.
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(context.get());
  return *request->result;
}

Status start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  argv.push_back(const_cast<gchar*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself, so nothing is left waiting.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    return fail(take_message(error));
  }
  return {};
}

}  // namespace kvt
