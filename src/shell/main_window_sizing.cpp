/*
 * Decides from the monitor's logical width whether "main" is maximised or given a fixed 1500 × 800
 * size. It records console lines describing the choice. Applying the decision to a window is a
 * separate step.
 */
#include "shell/main_window_sizing.hpp"

#include <charconv>
#include <cmath>

#include "runtime/console.hpp"

namespace kvt {

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // 400 bytes hold any finite double in fixed notation; to_chars without a precision gives the
  // shortest form that reads back.
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return std::to_string(value);
  return std::string(buffer, end);
}

MainWindowPlan plan_main_window(const std::optional<Monitor>& monitor) {
  MainWindowPlan plan;
  if (!monitor) return plan;
  // 2560 physical pixels at scale 1.5 give 1706.67, which is at or above 1500, so the mode is
  // Fixed.
  const double width = static_cast<double>(monitor->size.width) / monitor->scale_factor;
  plan.lines.push_back("🖥️ 屏幕宽度: " + shortest_decimal(width) +
                       "px (阈值: " + shortest_decimal(kWideScreenThreshold) + "px)");
  if (width < kWideScreenThreshold) {
    plan.lines.push_back("📱 小屏幕模式: 最大化窗口");
    plan.mode = MainWindowPlan::Mode::Maximise;
  } else {
    // A width that is not a number lands here too.
    plan.lines.push_back("💻 大屏幕模式: 固定1500px宽度");
    plan.mode = MainWindowPlan::Mode::Fixed;
  }
  return plan;
}

void apply_main_window_plan(Window& window, const MainWindowPlan& plan) {
  switch (plan.mode) {
    case MainWindowPlan::Mode::Keep:
      break;
    case MainWindowPlan::Mode::Maximise:
      (void)window.maximize();
      (void)window.set_resizable(false);
      break;
    case MainWindowPlan::Mode::Fixed:
      (void)window.set_logical_size({1500, 800});
      (void)window.set_resizable(true);
      (void)window.set_min_logical_size({1500, 800});
      (void)window.center();
      break;
  }
}

}  // namespace kvt
