#pragma once
// How the setup step fits "main" to the screen it is on.

#include <optional>
#include <string>
#include <vector>

#include "framework/api/window.hpp"

namespace kvt {

constexpr double kWideScreenThreshold = 1500.0;

struct MainWindowPlan {
  std::vector<std::string> lines;  // console lines, in order
  enum class Mode { Keep, Maximise, Fixed } mode = Mode::Keep;
};

// Logical width = the monitor's physical width ÷ its scale factor. No monitor: keep the
// configured size. Below the threshold: maximised; otherwise 1500 × 800.
MainWindowPlan plan_main_window(const std::optional<Monitor>& monitor);

// The shortest decimal text that reads back as the same double ("1536", "1706.6666666666667").
std::string shortest_decimal(double value);

// Carries the plan out on the window; every operation ignores its own failure.
void apply_main_window_plan(Window& window, const MainWindowPlan& plan);

}  // namespace kvt
