/*
 * Registers commands that show, hide, toggle and move the window labelled "float". The four window
 * bodies run on the main thread through on_main_thread, and the command's task awaits them. A
 * missing window fails show and toggle but is quietly ignored by hide and move. Window operations
 * ignore their own failures, except the visibility query of toggle.
 */
#include "shell/float_window_commands.hpp"

#include <cmath>

#include "framework/api/main_thread.hpp"
#include "framework/api/window.hpp"

namespace kvt {
namespace {

constexpr std::string_view kFloatLabel = "float";
constexpr const char* kMissing = "悬浮球窗口不存在";

std::shared_ptr<Window> float_window(WindowManager* windows) {
  return windows != nullptr ? windows->get(kFloatLabel) : nullptr;
}

CommandValue show_float(WindowManager* windows) {
  auto window = float_window(windows);
  if (!window) return fail(kMissing);
  (void)window->show();
  (void)window->set_focus();
  return Json(nullptr);
}

CommandValue hide_float(WindowManager* windows) {
  if (auto window = float_window(windows)) (void)window->hide();
  return Json(nullptr);
}

CommandValue toggle_float(WindowManager* windows) {
  auto window = float_window(windows);
  if (!window) return fail(kMissing);
  // A failed query is reported rather than guessed, so the window is left as it was.
  auto visible = window->is_visible();
  if (!visible) return fail("获取窗口可见性失败: " + visible.error());
  if (*visible) {
    (void)window->hide();
  } else {
    (void)window->show();
    (void)window->set_focus();
  }
  return Json(nullptr);
}

// Logical position → physical pixels of the window's own scale.
CommandValue move_float(WindowManager* windows, double x, double y) {
  auto window = float_window(windows);
  // No window is not an error here: the move is dropped and the call succeeds.
  if (!window) return Json(nullptr);
  // Without a known scale, logical and physical pixels are taken as equal; x = 101 at scale 1.25
  // gives 126.25, sent as 126.
  const double scale = window->scale_factor().value_or(1.0);
  (void)window->set_position(
      {static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(y * scale))});
  return Json(nullptr);
}

}  // namespace

void register_float_window_commands(CommandTable& table) {
  table.add({"show_float_window", {}, TaskBody([](CommandInput in) -> Task<CommandValue> {
               // Each body takes the WindowManager* that on_main_thread passes to it there.
               auto op = on_main_thread(in.app, show_float);
               co_return co_await std::move(op);
             })});
  table.add({"hide_float_window", {}, TaskBody([](CommandInput in) -> Task<CommandValue> {
               auto op = on_main_thread(in.app, hide_float);
               co_return co_await std::move(op);
             })});
  table.add({"toggle_float_window", {}, TaskBody([](CommandInput in) -> Task<CommandValue> {
               auto op = on_main_thread(in.app, toggle_float);
               co_return co_await std::move(op);
             })});
  table.add({"update_float_position",
             {{"x", ArgKind::Number}, {"y", ArgKind::Number}},
             TaskBody([](CommandInput in) -> Task<CommandValue> {
               // x and y are read in the task, before the hop, and captured by value, so the
               // main-thread body needs nothing from `in`.
               const double x = in.number("x");
               const double y = in.number("y");
               auto move = [x, y](WindowManager* windows) { return move_float(windows, x, y); };
               // A named operation: GCC 12 mishandles temporaries inside co_await.
               auto op = on_main_thread(in.app, std::move(move));
               co_return co_await std::move(op);
             })});
  // A transparency switch of another platform; here the calling window is left as it is.
  table.add({"set_macos_window_transparent",
             {},
             InlineBody([](const CommandInput&) -> CommandValue { return Json(nullptr); })});
}

}  // namespace kvt
