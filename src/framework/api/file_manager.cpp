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

namespace {

// One opener run: its exit reaches the requesting thread's own main context; the deadline ends
// the wait whatever the opener does.
struct OpenerRun {
  std::unique_ptr<GCancellable, GObjectUnref<GCancellable>> cancel{g_cancellable_new()};
  std::optional<Status> result;
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// What the ended opener wrote to its standard error, without waiting: a handler it started may
// hold the pipe open for as long as it runs.
std::string written_to_stderr(GSubprocess* opener) {
  GInputStream* pipe = g_subprocess_get_stderr_pipe(opener);
  if (pipe == nullptr || !G_IS_POLLABLE_INPUT_STREAM(pipe)) return {};
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const gssize count = g_pollable_input_stream_read_nonblocking(
        G_POLLABLE_INPUT_STREAM(pipe), chunk.data(), chunk.size(), nullptr, nullptr);
    if (count <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(count));
  }
  return text;
}

void on_opener_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<OpenerRun*>(data);
  GSubprocess* opener = G_SUBPROCESS(source);
  GError* error = nullptr;
  if (!g_subprocess_wait_finish(opener, result, &error)) {
    // Cancelled at the deadline: still running, so it found a way.
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const std::string message = take_message(error);
    run->result = timed_out ? Status() : Status(fail(message));
    return;
  }
  if (g_subprocess_get_successful(opener)) {
    run->result = Status();
    return;
  }
  std::string text = trimmed(written_to_stderr(opener));
  if (text.empty()) {
    text = g_subprocess_get_if_exited(opener)
               ? "exited with status " + std::to_string(g_subprocess_get_exit_status(opener))
               : "ended by signal " + std::to_string(g_subprocess_get_term_sig(opener));
  }
  run->result = fail(std::move(text));
}

}  // namespace

Status run_opener(const std::string& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout) {
  std::vector<const gchar*> argv;
  argv.push_back(program.c_str());
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  std::unique_ptr<GSubprocess, GObjectUnref<GSubprocess>> opener(
      g_subprocess_newv(argv.data(),
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_PIPE),
                        &error));
  if (!opener) return fail(take_message(error));

  OpenerRun run;
  std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(
      deadline,
      [](gpointer data) -> gboolean {
        g_cancellable_cancel(static_cast<OpenerRun*>(data)->cancel.get());
        return G_SOURCE_REMOVE;
      },
      &run, nullptr);
  g_source_attach(deadline, context.get());
  g_subprocess_wait_async(opener.get(), run.cancel.get(), on_opener_done, &run);
  while (!run.result) g_main_context_iteration(context.get(), TRUE);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(context.get());
  // An opener still running is left to itself; GLib reaps it when it ends.
  return *run.result;
}

}  // namespace kvt
