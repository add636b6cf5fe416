/*
 * Wraps GLib and GIO to ask the session bus's file manager to show one item and to start programs
 * without waiting. Each GLib resource is held by a unique_ptr with its own release function. Each
 * failure turns the GError into its message text and frees it.
 */
#include "shell/file_manager.hpp"

#include <gio/gio.h>

#include <array>
#include <memory>

namespace kvt {
namespace {

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Takes ownership of `error` and frees it; a null error yields a fixed text.
std::string take_message(GError* error) {
  ErrorPtr owned(error);
  return owned ? owned->message : "unknown error";
}

}  // namespace

Status show_item_in_file_manager(const std::filesystem::path& item) {
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error), &g_object_unref);
  if (!bus) return fail(take_message(error));

  std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(item.c_str(), nullptr, &error),
                                                &g_free);
  if (!uri) return fail(take_message(error));

  const std::array<const gchar*, 2> uris = {uri.get(), nullptr};
  // Waits at most 3000 ms for the reply; the empty string is the startup id argument of ShowItems.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris.data(), ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
  if (reply == nullptr) return fail(take_message(error));
  g_variant_unref(reply);
  return {};
}

Status start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  // argv is the program, then the args, then a null; the casts only meet GLib's non-const
  // signature.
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
