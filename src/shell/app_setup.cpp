/*
 * Prepares the application at start. It fits the "main" window to its monitor while the window is
 * hidden, then shows it and installs the download and TCP states when their headers exist at build
 * time. Any failure is returned and ends the start; window operations ignore their own failures.
 */
#include "shell/app_setup.hpp"

#include <type_traits>

#include "framework/window.hpp"
#include "runtime/console.hpp"
#include "shell/main_window_sizing.hpp"

#if __has_include("downloads/download_state.hpp")
#include "downloads/download_state.hpp"
#define KVT_WITH_DOWNLOADS 1
#endif
#if __has_include("tcp_bridge/tcp_state.hpp")
#include "tcp_bridge/tcp_state.hpp"
#define KVT_WITH_TCP_BRIDGE 1
#endif

namespace kvt {
namespace {

// A state installer answers nothing or a result; a failed result is fatal for the start.
template <class F>
Status installed(F&& install) {
  // Chosen at compile time: an installer returning void cannot fail, while one returning a result
  // has its error copied into a string.
  if constexpr (std::is_void_v<decltype(install())>) {
    install();
    return {};
  } else {
    auto result = install();
    if (!result) return fail(std::string(result.error()));
    return {};
  }
}

}  // namespace

Status app_setup(AppHandle& app) {
  WindowManager* windows = app.windows();
  auto main = windows != nullptr ? windows->get("main") : nullptr;
  if (!main) return fail("the window \"main\" does not exist");

  (void)main->hide();
  auto monitor = main->current_monitor();
  // When asking for the monitor fails, the plan gets no monitor and keeps the configured size.
  const auto plan = plan_main_window(monitor ? *monitor : std::nullopt);
  for (const auto& line : plan.lines) console::out(line);
  apply_main_window_plan(*main, plan);
  (void)main->show();

  if (auto again = windows->get("main")) (void)again->set_background_color({255, 255, 255, 255});

#ifdef KVT_WITH_DOWNLOADS
  if (auto state = installed([&] { return install_download_state(app); }); !state) {
    return fail("cannot build the download state: " + state.error());
  }
#endif
#ifdef KVT_WITH_TCP_BRIDGE
  if (auto state = installed([&] { return install_tcp_state(app); }); !state) {
    return fail("cannot build the TCP state: " + state.error());
  }
#endif
  return {};
}

}  // namespace kvt
