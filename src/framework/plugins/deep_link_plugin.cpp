// Deep links: registering the URL scheme for the current user the freedesktop way, and the URLs
// this instance was started with.

#include "framework/plugins/deep_link_plugin.hpp"

#include <glib.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <system_error>

#include "framework/api/known_folders.hpp"

namespace kvt {
namespace fs = std::filesystem;

// A scheme must start with a letter and continue with letters, digits, '+', '-' or '.'; e.g.
// "web+app" passes, while "1app", "my app" and the empty string fail.
bool is_valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (char c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// Two layers of escaping. Example: `a$b%` becomes `"a\$b%"` by the Exec quoting, then `"a\\$b%%"`
// once backslashes and percent signs are escaped for the key file.
std::string desktop_exec_quote(std::string_view argument) {
  // The Exec key's quoting, then the escaping of a desktop-entry string value.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
}

namespace {

// XDG_CONFIG_HOME counts only when it is an absolute path; otherwise the home folder's .config is
// used, and nothing when there is no home.
std::optional<fs::path> config_home() {
  if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir != nullptr && *dir == '/') return dir;
  if (auto home = known_folders::home()) return *home / ".config";
  return std::nullopt;
}

// Sets the default handler of `mime` in the user's mimeapps.list, keeping every other entry.
Status set_default_handler(const fs::path& list, const std::string& mime,
                           const std::string& desktop_id) {
  // The key file is freed on every return path by the unique_ptr.
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), &g_key_file_free);
  GError* error = nullptr;
  // A missing list is not an error: the keys start empty. Comments and translations are kept so
  // that saving writes them back.
  if (fs::exists(list) &&
      !g_key_file_load_from_file(
          keys.get(), list.c_str(),
          static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
          &error)) {
    std::string message = error->message;
    g_error_free(error);
    return fail("cannot read " + list.string() + ": " + message);
  }
  g_key_file_set_string(keys.get(), "Default Applications", mime.c_str(), desktop_id.c_str());
  // The Added Associations value for this MIME type is replaced by a list holding only this entry.
  g_key_file_set_string(keys.get(), "Added Associations", mime.c_str(), (desktop_id + ";").c_str());
  std::error_code ec;
  // The error is ignored here; a folder that cannot be made shows up as the save failing.
  fs::create_directories(list.parent_path(), ec);
  if (!g_key_file_save_to_file(keys.get(), list.c_str(), &error)) {
    std::string message = error->message;
    g_error_free(error);
    return fail("cannot write " + list.string() + ": " + message);
  }
  return {};
}

}  // namespace

// Validates the scheme, writes the desktop entry, then makes it the default handler; a failure at
// any step stops the rest. The entry's name joins identifier and scheme, e.g. "org.demo" and
// "demo" give "org.demo-demo.desktop".
Status register_url_scheme(const AppContext& context, const fs::path& executable,
                           std::string_view scheme) {
  if (!is_valid_scheme(scheme)) return fail("invalid URL scheme: " + std::string(scheme));
  auto data = known_folders::data_home();
  auto config = config_home();
  if (!data || !config) return fail("no home folder to register the URL scheme in");

  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  const std::string desktop_id = context.config.identifier + "-" + std::string(scheme) + ".desktop";
  const fs::path folder = *data / "applications";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
  {
    // Truncated so each registration rewrites the entry; the block closes the file before the
    // handler list is changed.
    std::ofstream file(folder / desktop_id, std::ios::trunc);
    file << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << context.config.product_name << "\n"
         << "Exec=" << desktop_exec_quote(executable.string()) << " %u\n"
         << "Terminal=false\n"
         << "NoDisplay=true\n"
         << "MimeType=" << mime << ";\n";
    // A file that could not be opened also fails the flush, so both cases report here.
    if (!file.flush()) return fail("cannot write " + (folder / desktop_id).string());
  }
  return set_default_handler(*config / "mimeapps.list", mime, desktop_id);
}

std::vector<std::string> deep_link_urls(const AppContext& context,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> urls;
  for (std::size_t i = 1; i < args.size(); ++i) {
    for (const auto& scheme : context.config.deep_link_schemes) {
      if (args[i].starts_with(scheme + "://")) {
        urls.push_back(args[i]);
        break;
      }
    }
  }
  return urls;
}

void add_deep_link_plugin(PluginTable& table) {
  // A failure from reading the argument or registering is returned and becomes the call's answer;
  // success answers null.
  table.add("plugin:deep-link|register", {[](PluginEnv& env, PluginCall call) -> Status {
              KVT_TRY_ASSIGN(auto scheme, read_args(call).string("scheme"));
              KVT_TRY(register_url_scheme(env.context, env.executable, scheme));
              return call.answer(Json(nullptr));
            }});
  table.add("plugin:deep-link|get_current", {[](PluginEnv& env, PluginCall call) -> Status {
              auto urls = deep_link_urls(env.context, env.launch_args);
              // No matching URL answers null rather than an empty list.
              return call.answer(urls.empty() ? Json(nullptr) : Json(urls));
            }});
}

}  // namespace kvt
