/*
 * Runs the GTK and WebKitGTK application in three steps that must come in order: construction
 * fills the plugin environment, `init` registers commands and page scripts, opens the display and
 * builds one web context with the page scheme, and `run` enters the GLib loop. The loop's first
 * pass creates the configured windows, starts the plugins and runs the setup step. Windows live in
 * a map keyed by label and are touched only on the loop's thread; work from other threads reaches
 * them through `run_on_main`. Page calls arrive through `handle_page_call` and are answered
 * through a shared `PageReply`. Closing "main" or the last window ends the loop.
 */
#include "framework/gtk/gtk_app.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>

#include "framework/api/known_folders.hpp"
#include "framework/gtk/default_icon.hpp"
#include "framework/plugins/core_commands.hpp"
#include "runtime/console.hpp"
#include "runtime/private_folder.hpp"

namespace kvt {
namespace {

// Served by `on_scheme_request` and registered in `init` as secure and CORS-enabled.
constexpr const char* kPageScheme = "app";
constexpr std::string_view kMainLabel = "main";
// The schemes a web view shows itself (the page's own among them); links of others go to the
// system's handler.
constexpr std::array<std::string_view, 8> kShownSchemes = {
    kPageScheme, "http", "https", "about", "data", "blob", "file", "javascript"};

// One call's answer channel: keeps the reply and the message's JavaScript context alive until
// the answer has been handed to the page on the window thread.
class PageReply {
 public:
  // Takes its own references, so the reply and context outlive the signal handler that received
  // them.
  PageReply(GtkApp& app, WebKitScriptMessageReply* reply, JSCContext* context)
      : app_(app),
        reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // The pointers are copied into the lambda because this object is gone by the time the lambda
  // runs.
  ~PageReply() {
    // The last holder may be a runtime thread; the objects are released on the window thread.
    auto* reply = reply_;
    auto* context = context_;
    app_.run_on_main([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  // Not copyable, so each reference is released exactly once.
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // The envelope is turned into JSON text, parsed into a value of the message's own JavaScript
  // context, and returned as the reply to that message.
  void answer(const Json& envelope) {
    const std::string text = page_json_text(envelope);
    JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  GtkApp& app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Falls back to the system temp directory when there is no data home, so an identifier "demo"
// gives "<data home or temp>/demo".
std::filesystem::path app_data_folder(const AppContext& context) {
  auto base = known_folders::data_home().value_or(std::filesystem::temp_directory_path());
  return base / context.config.identifier;
}

// Skips args[0], the program name; an empty vector searches an empty range and gives false.
bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), flag) != args.end();
}

}  // namespace

// GDK reports geometry in logical pixels; multiplying by the integer scale gives physical values,
// so a 1920 × 1080 monitor at x 1920 with scale 2 becomes 3840 × 2160 at x 3840. A null model
// becomes "".
Monitor describe_monitor(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model != nullptr ? model : "",
                 {area.x * scale, area.y * scale},
                 {area.width * scale, area.height * scale},
                 static_cast<double>(scale)};
}

// Null only when the display has no primary monitor and no monitors at all.
GdkMonitor* primary_or_first_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

GtkApp::GtkApp(AppDefinition definition, const AppContext& context, const EmbeddedPage& page,
               std::vector<std::string> args)
    : definition_(std::move(definition)),
      context_(context),
      page_files_(page),
      runtime_(0),
      env_{*this, *this, context, app_data_folder(context), {}, std::move(args), {}, {}} {
  automation_ = has_flag(env_.launch_args, "--automation");
  std::error_code error;
  // When /proc/self/exe cannot be read, argv[0] is used as given, which may be a relative path or
  // a bare name.
  env_.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error && !env_.launch_args.empty()) env_.executable = env_.launch_args.front();
  // Goes through `emit_to`, which posts to the main loop, so plugins may call it from any thread.
  env_.emit_to = [this](std::string_view label, std::string_view event, const Json& payload) {
    emit_to(label, event, payload);
  };
  // Opens with the desktop's default handler; on failure the GLib message is returned, or "cannot
  // open" if there is none.
  env_.open_uri = [](const std::string& uri) -> Status {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      std::string message = error != nullptr ? error->message : "cannot open";
      if (error != nullptr) g_error_free(error);
      return fail(message);
    }
    return {};
  };
}

// Windows are released before the web context and the loop.
GtkApp::~GtkApp() {
  windows_.clear();
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

// Must run once, before `run`; the plugin starts are held until the loop's first pass, and the
// core commands are added after every plugin's commands.
Status GtkApp::init(std::vector<PluginStart>& starts) {
  starts_ = std::move(starts);
  for (const Plugin& plugin : definition_.plugins) {
    if (plugin.add_commands) plugin.add_commands(plugins_);
    if (!plugin.page_script.empty()) page_scripts_.push_back(plugin.page_script);
  }
  add_core_commands(plugins_);

  // Fails when no display can be opened, for example without X or Wayland.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  loop_ = g_main_loop_new(nullptr, FALSE);

  const auto icon = default_window_icon_rgba();
  // The icon is used only if it is exactly 256 × 256 × 4 = 262144 bytes, with a row stride of 1024
  // bytes; any other size leaves the windows without a default icon.
  if (icon.size() == 256 * 256 * 4) {
    // Static bytes wrap the data without copying it.
    GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 256, 256, 256 * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  // The data files in it hold the account tokens. A failure shows when a file is written there.
  (void)create_private_folders(env_.app_data_dir);
  // Website data goes under the app data folder next to the tokens, and the cache goes under the
  // user cache directory in a folder named after the identifier.
  const auto data = env_.app_data_dir / "webview";
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / context_.config.identifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // The app pointer is the handler's user data; no destroy notify is given for it.
  webkit_web_context_register_uri_scheme(web_context_, kPageScheme, on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

// The high-priority idle source runs once the loop is running, so the windows are created inside
// the loop; the return value is `exit_code_` read after the loop quits.
int GtkApp::run() {
  g_idle_add_full(G_PRIORITY_HIGH, on_first_event, this, nullptr);
  g_main_loop_run(loop_);
  return exit_code_;
}

// A window that fails to build is logged, and the remaining configured windows are still created.
gboolean GtkApp::on_first_event(gpointer self) {
  auto& app = *static_cast<GtkApp*>(self);
  for (const WindowConfig& config : app.context_.config.windows) {
    if (auto created = app.create(config); !created) {
      console::err("error while creating window " + config.label + ": " + created.error());
    }
  }
  // After the configured windows exist, so what the plugins announce reaches their pages.
  for (auto& start : app.starts_) {
    if (start) start(app);
  }
  // Cleared so each plugin start runs only once.
  app.starts_.clear();
  // Pages are served from this loop, so no request is answered before the setup step returns.
  if (app.definition_.setup) {
    if (auto setup = app.definition_.setup(app); !setup) {
      console::err("error while running the setup step: " + setup.error());
      // A failed setup step ends the whole process with code 101, and the loop is never entered.
      end_process(101);
    }
  }
  return G_SOURCE_REMOVE;
}

// On the default context `g_main_context_invoke_full` runs the function at once when the caller
// owns the loop's thread, and otherwise queues it; in either case the destroy notify deletes the
// boxed function after it runs.
void GtkApp::run_on_main(std::function<void()> fn) {
  // Owned by the GLib source until it has run.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer f) -> gboolean {
        (*static_cast<std::function<void()>*>(f))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
}

// The event text is built on the caller's thread; the map of windows is read only on the main
// thread.
void GtkApp::emit_all(std::string_view event, const Json& payload) {
  run_on_main([this, text = event_text(event, payload)] {
    for (auto& [label, window] : windows_) window->deliver(text);
  });
}

// The label is copied because the view may dangle by the time the lambda runs; an unknown label
// drops the event silently.
void GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  run_on_main([this, label = std::string(label), text = event_text(event, payload)] {
    if (auto it = windows_.find(label); it != windows_.end()) it->second->deliver(text);
  });
}

std::shared_ptr<Window> GtkApp::get(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> GtkApp::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

// The window is put into the map before `build`, so it is present while its signals are connected;
// its own view is still null, so `related_view` skips it.
Status GtkApp::create(const WindowConfig& options) {
  if (windows_.contains(options.label)) {
    return fail("a webview with label `" + options.label + "` already exists");
  }
  auto window = std::make_shared<GtkAppWindow>(*this, options);
  windows_.emplace(options.label, window);
  window->build(options);
  return {};
}

// Prefers "main"'s view and otherwise takes the first live view in label order; it is null when no
// view exists yet.
WebKitWebView* GtkApp::related_view() const {
  if (auto main = windows_.find("main"); main != windows_.end() && main->second->view()) {
    return main->second->view();
  }
  for (const auto& [label, window] : windows_) {
    if (window->view() != nullptr) return window->view();
  }
  return nullptr;
}

bool GtkApp::take_over_navigation(const std::string& uri) {
  std::unique_ptr<char, decltype(&g_free)> scheme(g_uri_parse_scheme(uri.c_str()), &g_free);
  // A URI without a scheme cannot be parsed, so WebKit handles it.
  if (!scheme) return false;
  const std::string_view name = scheme.get();
  const auto& own = context_.config.deep_link_schemes;
  if (std::find(own.begin(), own.end(), name) != own.end()) {
    // After the navigation's decision, as a second start's hand-over comes from the loop.
    if (definition_.open_own_link) {
      run_on_main([this, uri] { definition_.open_own_link(*this, uri); });
    }
    return true;
  }
  if (std::find(kShownSchemes.begin(), kShownSchemes.end(), name) != kShownSchemes.end()) {
    return false;
  }
  // A failed open is only logged; it still returns true, so the page does not navigate.
  if (auto opened = env_.open_uri(uri); !opened) {
    console::err("cannot open " + std::string(name) + " link: " + opened.error());
  }
  return true;
}

void GtkApp::window_destroyed(const std::string& label) {
  windows_.erase(label);
  // Only "main"'s page takes the finished downloads in and only "main" takes a second start's
  // links: without it the other windows could neither be reached nor do their work.
  if (windows_.empty() || label == kMainLabel) g_main_loop_quit(loop_);
}

// Null for an unknown label or a window that is no longer alive; otherwise it is the toplevel that
// holds the label's web view.
GtkWindow* GtkApp::gtk_window_of(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->alive()) return nullptr;
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(it->second->view())));
}

// Empty when there is no default display.
std::vector<Monitor> GtkApp::available_monitors() const {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

std::optional<Monitor> GtkApp::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = primary_or_first_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(monitor);
}

// The reply is shared, so it stays alive while any handler of the call still holds the answer
// callback; a message that cannot be turned into JSON leaves the posted text empty.
void GtkApp::handle_page_call(GtkAppWindow& window, JSCValue* message,
                              WebKitScriptMessageReply* reply) {
  auto channel_reply = std::make_shared<PageReply>(*this, reply, jsc_value_get_context(message));
  PostedMessage posted{std::nullopt, window.label(), window.local_page()};
  if (char* text = jsc_value_to_json(message, 0); text != nullptr) {
    posted.text = text;
    g_free(text);
  }
  // A channel is built for each call from the app's commands, the plugin table and the
  // environment.
  CommandChannel channel{*definition_.commands, plugins_, env_};
  handle_posted_message(
      channel, std::move(posted),
      [channel_reply](const Json& envelope) { channel_reply->answer(envelope); },
      [&window] { window.page_ready(); });
}

// A null path is served as "/"; a file the cache does not have ends the request with
// G_IO_ERROR_NOT_FOUND.
void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto& app = *static_cast<GtkApp*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = app.page_files_.serve(path != nullptr ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = served->body.size();
  // The cache outlives the web context and so every request.
  GBytes* bytes = g_bytes_new_static(served->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  // The page reads the type from the headers too; no policy header is ever sent.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served->content_type.c_str());
  soup_message_headers_replace(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds what it needs after it finishes, so the local references are dropped here.
  g_object_unref(response);
  g_object_unref(stream);
}

// Gives the session an application name and version, then supplies views when the automation
// client asks for them.
void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kvt");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* GtkApp::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the configured main window; a further request gets a window of its own.
  auto& app = *static_cast<GtkApp*>(self);
  // Post-increment: only the first request, with a counter of 0, may reuse "main"; without "main"
  // it falls through and creates "automation-1", and a second request creates "automation-2".
  if (app.automation_windows_++ == 0) {
    if (auto it = app.windows_.find("main"); it != app.windows_.end()) return it->second->view();
  }
  WindowConfig config;
  config.label = "automation-" + std::to_string(app.automation_windows_);
  config.url = "index.html";
  // Null if the window cannot be created, for example when its label is already taken.
  if (!app.create(config)) return nullptr;
  return app.windows_.at(config.label)->view();
}

}  // namespace kvt
