/*
 * Runs window work without a display for tests. FakeWindows keeps FakeWindow objects by label, and
 * every window operation writes "label operation" to a WindowLog it shares with the manager, so a
 * test can read back the calls in the order they happened. Only show, hide, maximize and
 * set_resizable change a public field, and the matching queries report those fields; the size,
 * position, colour and script setters only write to the log. WindowedFakeApp adds these windows to
 * FakeApp and runs main-thread work posted to it on one io_context thread, which a work guard
 * keeps alive until the app is destroyed.
 */
#pragma once
// Windows without a display: each operation is written to a shared log, states are plain fields.
// The application's window thread is a single thread of its own, as in the program.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <map>
#include <mutex>
#include <thread>

#include "fake_app.hpp"
#include "framework/api/window.hpp"

namespace kvt::testing {

// The mutex lets the window thread add lines while a test thread takes them.
struct WindowLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Returns every line logged so far and leaves the log empty, so each check sees only what
    // happened since the previous take.
    return std::exchange(lines, {});
  }
};

class FakeWindow : public Window {
 public:
  // The log is held by reference and must outlive the window, including copies of the window that
  // get() has handed out.
  FakeWindow(std::string label, WindowLog& log) : label_(std::move(label)), log_(log) {}

  const std::string& label() const override { return label_; }
  Status show() override {
    return op("show", [&] { visible = true; });
  }
  Status hide() override {
    return op("hide", [&] { visible = false; });
  }
  Status set_focus() override { return op("set_focus"); }
  Status unminimize() override { return op("unminimize"); }
  Status maximize() override {
    return op("maximize", [&] { maximized = true; });
  }
  Status center() override { return op("center"); }
  Status close() override { return op("close"); }
  Status start_dragging() override { return op("start_dragging"); }
  Status set_always_on_top(bool on) override {
    // std::to_string of a bool gives "1" or "0", so set_always_on_top(true) on "main" logs "main
    // set_always_on_top 1".
    return op("set_always_on_top " + std::to_string(on));
  }
  Status set_resizable(bool r) override {
    return op("set_resizable " + std::to_string(r), [&] { resizable = r; });
  }
  Status set_size(PhysicalSize s) override {
    return op("set_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  Status set_logical_size(LogicalSize s) override {
    // The logical sizes are cut to int for the log, so 800.7 by 600.2 logs "set_logical_size
    // 800x600".
    return op("set_logical_size " + std::to_string(int(s.width)) + "x" +
              std::to_string(int(s.height)));
  }
  Status set_min_logical_size(LogicalSize s) override {
    return op("set_min_logical_size " + std::to_string(int(s.width)) + "x" +
              std::to_string(int(s.height)));
  }
  Status set_position(PhysicalPosition p) override {
    return op("set_position " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  Status set_background_color(Rgba c) override {
    return op("set_background_color " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
              std::to_string(c.b) + "," + std::to_string(c.a));
  }
  // Queries with no field behind them give fixed answers: never minimized, always focused, zero
  // positions and sizes.
  Result<bool> is_minimized() const override { return false; }
  Result<bool> is_maximized() const override { return maximized; }
  Result<bool> is_visible() const override {
    // A test sets visibility_error to make is_visible fail with that text, whatever visible holds.
    if (visibility_error) return fail(*visibility_error);
    return visible;
  }
  Result<bool> is_focused() const override { return true; }
  Result<bool> is_resizable() const override { return resizable; }
  Result<PhysicalPosition> outer_position() const override { return PhysicalPosition{}; }
  Result<PhysicalPosition> inner_position() const override { return PhysicalPosition{}; }
  Result<PhysicalSize> outer_size() const override { return PhysicalSize{}; }
  Result<PhysicalSize> inner_size() const override { return PhysicalSize{}; }
  Result<double> scale_factor() const override { return scale; }
  Result<std::optional<Monitor>> current_monitor() const override {
    // Of the queries, only current_monitor writes to the log. It returns whatever the test put
    // into monitor, which is empty by default.
    log_.add(label_ + " current_monitor");
    return monitor;
  }
  Status evaluate_script(std::string script) override { return op("evaluate " + script); }

  bool visible = true, maximized = false, resizable = true;
  double scale = 1.0;
  std::optional<Monitor> monitor;
  std::optional<std::string> visibility_error;

 private:
  // Logs first and then applies the change. The default change does nothing, so log-only
  // operations pass just their text, and every operation returns an empty Status.
  template <class F = void (*)()>
  Status op(
      const std::string& what, F change = [] {}) {
    log_.add(label_ + " " + what);
    change();
    return {};
  }
  std::string label_;
  WindowLog& log_;
};

class FakeWindows : public WindowManager {
 public:
  explicit FakeWindows(WindowLog& log) : log_(log) {}

  // Replaces any window already kept under the same label.
  FakeWindow& add(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label, log_);
    windows_[label] = window;
    return *window;
  }
  // A window that get() has already handed out stays alive after it is removed here.
  void remove(const std::string& label) { windows_.erase(label); }

  std::shared_ptr<Window> get(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  // The labels come out sorted because windows_ is a std::map.
  std::vector<std::string> labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
  }
  // A label that is already present fails with "exists". Otherwise the window is added and the
  // options are kept in created, so tests can check what was asked for.
  Status create(const WindowConfig& options) override {
    if (windows_.contains(options.label)) return fail("exists");
    add(options.label);
    created.push_back(options);
    return {};
  }
  std::vector<Monitor> available_monitors() const override { return {}; }
  std::optional<Monitor> primary_monitor() const override { return std::nullopt; }
  // Logs the message and answers yes at once, on the calling thread. choose_path below always
  // answers with no path.
  void ask(std::string_view, MessageDialogOptions options,
           std::function<void(bool)> answer) override {
    log_.add("ask " + options.message);
    answer(true);
  }
  void choose_path(std::string_view, FolderDialogOptions,
                   std::function<void(std::optional<std::string>)> answer) override {
    answer(std::nullopt);
  }

  std::vector<WindowConfig> created;

 private:
  WindowLog& log_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
};

// A FakeApp with windows, whose window work runs on a thread of its own.
class WindowedFakeApp : public FakeApp {
 public:
  // Members are built in declaration order, so main_ and the work guard exist before thread_
  // starts run(). The guard keeps run() from returning while the queue is empty.
  WindowedFakeApp() : work_(main_.get_executor()), thread_([this] { main_.run(); }) {}
  ~WindowedFakeApp() override {
    // Dropping the guard lets run() return once the queued work is done, and join waits for that
    // before the windows are destroyed.
    work_.reset();
    thread_.join();
  }
  // fn runs later on the window thread, in the order it was posted, and never inside this call.
  void run_on_main(std::function<void()> fn) override { asio::post(main_, std::move(fn)); }
  WindowManager* windows() override { return &windows_; }

  WindowLog log;
  FakeWindows& fake_windows() { return windows_; }

 private:
  // log is declared above windows_, so it is already built when windows_ takes a reference to it.
  FakeWindows windows_{log};
  asio::io_context main_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace kvt::testing
