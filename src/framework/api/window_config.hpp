/*
 * Describes one window for the framework to create: label, page url, title, a logical size of 800
 * by 600 unless set, optional size limits and position, and flags whose defaults give a visible,
 * focused, resizable, decorated window.
 */
#pragma once

#include <optional>
#include <string>

namespace kvt {

// Options of a window the framework creates; sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, transparent = false, hidden_title = false;
  bool always_on_top = false, always_on_bottom = false, skip_taskbar = false;
  bool visible = true, focus = true, focusable = true, maximized = false, fullscreen = false;
  bool drag_drop = true;
};

}  // namespace kvt
