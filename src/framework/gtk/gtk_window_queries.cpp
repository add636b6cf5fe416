// What a window reports of itself: its state, place, size and monitor.

#include <algorithm>

#include "framework/gtk/gtk_app.hpp"

namespace kvt {

// None before the window is realized (no GdkWindow yet) or while it is unmapped. Otherwise it is
// the outer rectangle, decorations included, in GDK's unscaled coordinates; callers multiply by
// `scale()`.
std::optional<GdkRectangle> GtkAppWindow::frame() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr || !gtk_widget_get_mapped(window_)) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

// Each margin is the frame's extent minus the window's own extent, clamped at zero. For example, a
// frame of 820×640 around a window of 800×600 gives {20, 40}.
std::pair<int, int> GtkAppWindow::frame_margins() const {
  auto f = frame();
  if (!f) return {0, 0};
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return {std::max(0, f->width - gdk_window_get_width(gdk)),
          std::max(0, f->height - gdk_window_get_height(gdk))};
}

// Falls back to the primary or first monitor when the window has no GdkWindow yet or no monitor is
// found at it. So the result is null only on a display without monitors.
GdkMonitor* GtkAppWindow::monitor() const {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  return monitor != nullptr ? monitor : primary_or_first_monitor(display);
}

// The state flags live on the GdkWindow, so a window that is not realized yet reports not
// minimized.
Result<bool> GtkAppWindow::is_minimized() const {
  return if_open([this] {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

Result<bool> GtkAppWindow::is_maximized() const {
  return if_open([this] { return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE; });
}

Result<bool> GtkAppWindow::is_visible() const {
  return if_open([this] { return gtk_widget_get_visible(window_) != FALSE; });
}

Result<bool> GtkAppWindow::is_focused() const {
  return if_open([this] { return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE; });
}

Result<bool> GtkAppWindow::is_resizable() const {
  return if_open([this] { return resizable_; });
}

// Uses the frame's corner while mapped, and GTK's own idea of the position otherwise. Both are
// scaled by the integer factor: a frame at (100, 50) at scale 2 gives (200, 100).
Result<PhysicalPosition> GtkAppWindow::outer_position() const {
  return if_open([this] {
    const int s = scale();
    if (auto f = frame()) return PhysicalPosition{f->x * s, f->y * s};
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return PhysicalPosition{x * s, y * s};
  });
}

Result<PhysicalPosition> GtkAppWindow::inner_position() const {
  return if_open([this] {
    const int s = scale();
    int x = 0, y = 0;
    // While mapped, the origin of the GdkWindow is where the client area starts on screen, inside
    // the decorations.
    if (frame()) {
      gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    return PhysicalPosition{x * s, y * s};
  });
}

Result<PhysicalSize> GtkAppWindow::outer_size() const {
  // `alive()` is checked first because `frame()` reads `window_` unguarded. A closed or unmapped
  // window falls through to `inner_size`, which reports the closed window's failure or the size
  // without a frame.
  if (auto f = alive() ? frame() : std::nullopt) {
    return PhysicalSize{f->width * scale(), f->height * scale()};
  }
  return inner_size();
}

Result<PhysicalSize> GtkAppWindow::inner_size() const {
  return if_open([this] {
    const int s = scale();
    int width = 0, height = 0;
    // The size without decorations in logical pixels: 800×600 at scale 2 answers 1600×1200.
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return PhysicalSize{width * s, height * s};
  });
}

Result<double> GtkAppWindow::scale_factor() const {
  // The scale is an integer, so the factor reported is always whole.
  return if_open([this] { return static_cast<double>(scale()); });
}

Result<std::optional<Monitor>> GtkAppWindow::current_monitor() const {
  // An empty optional only when `monitor()` found none, which happens on a display without
  // monitors.
  return if_open([this] {
    GdkMonitor* m = monitor();
    return m != nullptr ? std::optional<Monitor>(describe_monitor(m)) : std::nullopt;
  });
}

}  // namespace kvt
