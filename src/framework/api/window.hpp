#pragma once
// The backend-neutral window layer: windows by label and the operations the pages use. Every
// member is called on the window thread (the main thread); runtime tasks reach it through
// `on_main_thread` (main_thread.hpp).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/api/window_config.hpp"
#include "runtime/result.hpp"

namespace kvt {

struct PhysicalPosition {
  int x = 0, y = 0;
};
struct PhysicalSize {
  int width = 0, height = 0;
};
struct LogicalSize {
  double width = 0, height = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status center() = 0;
  virtual Status close() = 0;
  virtual Status start_dragging() = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_resizable(bool resizable) = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_logical_size(LogicalSize size) = 0;
  virtual Status set_min_logical_size(LogicalSize size) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_background_color(Rgba color) = 0;

  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;

  // Runs a script in the window's page now, whether or not the page said it is ready.
  virtual Status evaluate_script(std::string script) = 0;
};

// Options of a native dialog; texts are shown as given.
struct MessageDialogOptions {
  std::string message;
  std::string title;
  std::string kind;  // "info", "warning" or "error"
  std::optional<std::string> ok_label, cancel_label;
  bool with_cancel = false;  // ask/confirm: two buttons; message: one
};
struct FolderDialogOptions {
  std::string title;
  std::optional<std::string> default_path;
  bool directory = true;
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;

  virtual std::shared_ptr<Window> get(std::string_view label) = 0;
  virtual std::vector<std::string> labels() const = 0;
  // Fails with a text when the label exists already.
  virtual Status create(const WindowConfig& options) = 0;
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;

  // Native dialogs, modal to the window `parent`; the answer arrives later on the window thread.
  virtual void ask(std::string_view parent, MessageDialogOptions options,
                   std::function<void(bool)> answer) = 0;
  virtual void choose_path(std::string_view parent, FolderDialogOptions options,
                           std::function<void(std::optional<std::string>)> answer) = 0;
};

}  // namespace kvt
