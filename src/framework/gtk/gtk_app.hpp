#pragma once
// The GTK 3 + WebKitGTK backend: one WebKit context for all windows, a page scheme serving the
// embedded files, one script-message channel per web view, and the GLib main loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>

#include "framework/gtk/gtk_window.hpp"
#include "framework/plugins/app_builder.hpp"
#include "framework/plugins/command_channel.hpp"

namespace kvt {

class GtkApp final : public AppHandle, public WindowManager {
 public:
  GtkApp(AppDefinition definition, const AppContext& context, const EmbeddedPage& page,
         std::vector<std::string> args);
  ~GtkApp() override;

  Status init(std::vector<PluginStart>& starts);
  int run();

  // AppHandle
  Runtime& runtime() override { return runtime_; }
  StateStore& states() override { return states_; }
  void emit_all(std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> fn) override;
  WindowManager* windows() override { return this; }

  // WindowManager
  std::shared_ptr<Window> get(std::string_view label) override;
  std::vector<std::string> labels() const override;
  Status create(const WindowConfig& options) override;
  std::vector<Monitor> available_monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  void ask(std::string_view parent, MessageDialogOptions options,
           std::function<void(bool)> answer) override;
  void choose_path(std::string_view parent, FolderDialogOptions options,
                   std::function<void(std::optional<std::string>)> answer) override;

  // For the windows.
  WebKitWebContext* web_context() const { return web_context_; }
  // The view a new one shares its web process with: "main"'s, else any open window's.
  WebKitWebView* related_view() const;
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }
  bool automation() const { return automation_; }
  const std::filesystem::path& app_data_dir() const { return env_.app_data_dir; }
  void window_destroyed(const std::string& label);
  void handle_page_call(GtkAppWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  // Takes a navigation to `uri` away from the web view when no web view can show it: a link of
  // an own deep-link scheme goes to the application, any other scheme to the system's handler.
  // False for a navigation the web view carries out itself.
  bool take_over_navigation(const std::string& uri);
  void emit_to(std::string_view label, std::string_view event, const Json& payload);
  GtkWindow* gtk_window_of(std::string_view label) const;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_first_event(gpointer self);

  AppDefinition definition_;
  const AppContext& context_;
  PageFileCache page_files_;
  Runtime runtime_;
  StateStore states_;
  PluginTable plugins_;
  PluginEnv env_;
  std::vector<std::string> page_scripts_;
  bool automation_ = false;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::map<std::string, std::shared_ptr<GtkAppWindow>, std::less<>> windows_;
  std::vector<PluginStart> starts_;
  int exit_code_ = 0;
  int automation_windows_ = 0;
};

}  // namespace kvt
