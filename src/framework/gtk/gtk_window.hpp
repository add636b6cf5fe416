#pragma once
// One window of the GTK backend: a GTK window holding one web view, the window operations the
// pages ask for, and the events that wait until its page is ready.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/api/window.hpp"

namespace kvt {

class GtkApp;

template <class T>
inline constexpr bool kIsResult = false;
template <class T>
inline constexpr bool kIsResult<Result<T>> = true;

// A monitor as the pages see it: its model name, and its area in physical pixels.
Monitor describe_monitor(GdkMonitor* monitor);
// The display's primary monitor, else its first; none on a display without monitors.
GdkMonitor* primary_or_first_monitor(GdkDisplay* display);

class GtkAppWindow final : public Window, public std::enable_shared_from_this<GtkAppWindow> {
 public:
  GtkAppWindow(GtkApp& app, const WindowConfig& config);
  ~GtkAppWindow() override;
  void build(const WindowConfig& config);

  const std::string& label() const override { return label_; }
  WebKitWebView* view() const { return view_; }
  bool alive() const { return window_ != nullptr; }
  bool local_page() const;

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status unminimize() override;
  Status maximize() override;
  Status center() override;
  Status close() override;
  Status start_dragging() override;
  Status set_always_on_top(bool on) override;
  Status set_resizable(bool resizable) override;
  Status set_size(PhysicalSize size) override;
  Status set_logical_size(LogicalSize size) override;
  Status set_min_logical_size(LogicalSize size) override;
  Status set_position(PhysicalPosition position) override;
  Status set_background_color(Rgba color) override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_resizable() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Status evaluate_script(std::string script) override;

  // Events (their JSON text) wait until the page said it is ready, then go out in order.
  void deliver(const std::string& event);
  void page_ready();

 private:
  void hand_over(const std::string& event);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  WebKitWebView* new_view();
  void configure(const WindowConfig& config);
  void make_transparent();
  void apply_resizable();
  void apply_size_hints(bool maximized);
  int scale() const;
  GdkMonitor* monitor() const;
  // The window with its frame on the display; none while it is not mapped.
  std::optional<GdkRectangle> frame() const;
  // What the frame adds to the window's width and height; nothing known while it is not mapped.
  std::pair<int, int> frame_margins() const;

  // Runs `op` on a window that is still open; on a closed one every operation fails alike.
  // `op` returns nothing (a Status answers), a result, or a plain value (a result of it answers).
  template <class Op>
  auto if_open(Op op) const {
    using Value = std::invoke_result_t<Op>;
    using Answer = std::conditional_t<std::is_void_v<Value>, Status,
                                      std::conditional_t<kIsResult<Value>, Value, Result<Value>>>;
    if (!alive()) return Answer(fail("window closed"));
    if constexpr (std::is_void_v<Value>) {
      op();
      return Answer();
    } else {
      return Answer(op());
    }
  }

  GtkApp& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkCssProvider* background_ = nullptr;
  bool ready_ = false;
  std::deque<std::string> pending_;
  bool maximize_requested_ = false;
  bool resizable_ = true;
  // What the window manager may do besides moving and closing, and how the frame looks.
  bool maximizable_ = true, minimizable_ = true, decorated_ = true, hidden_title_ = false;
  std::optional<LogicalSize> requested_size_;
  std::optional<LogicalSize> min_size_;
};

}  // namespace kvt
