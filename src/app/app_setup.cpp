/*
 * Runs once at start-up. It hides "main" while plan_main_window sizes it for its monitor, applies
 * the plan, shows the window on white, then installs the download and TCP states. A missing window
 * or a failed download state ends setup early.
 */
#include "app/app_setup.hpp"

#include "downloads/download_state.hpp"
#include "framework/api/window.hpp"
#include "runtime/console.hpp"
#include "shell/main_window_sizing.hpp"
#include "tcp_bridge/tcp_state.hpp"

namespace kvt {

Status app_setup(AppHandle& app) {
  WindowManager* windows = app.windows();
  auto main = windows != nullptr ? windows->get("main") : nullptr;
  if (!main) return fail("the window \"main\" does not exist");

  (void)main->hide();
  auto monitor = main->current_monitor();
  // current_monitor may yield nothing; that case is passed on as nullopt, so a plan is still made.
  const auto plan = plan_main_window(monitor ? *monitor : std::nullopt);
  for (const auto& line : plan.lines) console::out(line);
  apply_main_window_plan(*main, plan);
  (void)main->show();

  if (auto shown = windows->get("main")) (void)shown->set_background_color({255, 255, 255, 255});

  if (auto state = install_download_state(app); !state) {
    return fail("cannot build the download state: " + state.error());
  }
  install_tcp_state(app);
  return {};
}

}  // namespace kvt
