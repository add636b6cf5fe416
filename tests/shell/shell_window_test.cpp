// The setup step, the second-start callback and the floating-ball commands against fake windows.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cmath>
#include <utility>

#include "app/app_setup.hpp"
#include "app/command_table.hpp"
#include "config/app_context.hpp"
#include "fake_windows.hpp"
#include "shell/main_window_sizing.hpp"
#include "shell/second_instance.hpp"

namespace kvt {
namespace {

using testing::WindowedFakeApp;
using Mode = MainWindowPlan::Mode;

// A monitor at the origin, 1080 high, with the given physical width and scale factor.
Monitor monitor(int width, double scale) {
  return Monitor{"m", {0, 0}, {width, 1080}, scale};
}

// The logical width is the physical width divided by scale and compared against 1500: 1920/1.25 =
// 1536 gives Fixed, 1920/1.5 = 1280 gives Maximise, 1500 itself is Fixed and 1499 is Maximise;
// 0/0.0 is NaN, and since a NaN comparison is false it lands on Fixed.
TEST(MainWindowSizing, PlansByLogicalWidth) {
  struct Case {
    std::optional<Monitor> monitor;
    std::string width_text;
    Mode mode;
  };
  // The width text is printed in shortest round-trip form, whole values with no decimal point,
  // e.g. 2560/1.75 as 1462.857142857143.
  const std::vector<Case> cases = {
      {monitor(1920, 1.25), "1536", Mode::Fixed},
      {monitor(1920, 1.5), "1280", Mode::Maximise},
      {monitor(1500, 1.0), "1500", Mode::Fixed},
      {monitor(1499, 1.0), "1499", Mode::Maximise},
      {monitor(2560, 1.75), "1462.857142857143", Mode::Maximise},
      {monitor(2560, 1.5), "1706.6666666666667", Mode::Fixed},
      {monitor(0, 0.0), "NaN", Mode::Fixed},
  };
  for (const auto& c : cases) {
    auto plan = plan_main_window(c.monitor);
    ASSERT_EQ(plan.lines.size(), 2u);
    EXPECT_EQ(plan.lines[0], "🖥️ 屏幕宽度: " + c.width_text + "px (阈值: 1500px)");
    EXPECT_EQ(plan.lines[1],
              c.mode == Mode::Fixed ? "💻 大屏幕模式: 固定1500px宽度" : "📱 小屏幕模式: 最大化窗口");
    EXPECT_EQ(plan.mode, c.mode) << c.width_text;
  }
  // Without a monitor no lines are planned and the window's size is left as it is.
  auto none = plan_main_window(std::nullopt);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.mode, Mode::Keep);
}

// The window is hidden, measured, sized, shown and only then given a white background, whatever
// the plan chose.
TEST(AppSetup, SizesMainThenShowsItOnWhite) {
  struct Case {
    std::optional<Monitor> monitor;
    std::vector<std::string> sizing;
  };
  const std::vector<Case> cases = {
      {monitor(1920, 1.0),
       {"main set_logical_size 1500x800", "main set_resizable 1",
        "main set_min_logical_size 1500x800", "main center"}},
      {monitor(1280, 1.0), {"main maximize", "main set_resizable 0"}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // A fresh app per case keeps each log limited to that case's calls.
    WindowedFakeApp app;
    app.fake_windows().add("main").monitor = c.monitor;
    ASSERT_TRUE(app_setup(app));
    std::vector<std::string> expected = {"main hide", "main current_monitor"};
    expected.insert(expected.end(), c.sizing.begin(), c.sizing.end());
    expected.push_back("main show");
    expected.push_back("main set_background_color 255,255,255,255");
    EXPECT_EQ(app.log.take(), expected);
  }
}

// Setup fails both when windows exist but none is called main and when the app offers no windows
// at all.
TEST(AppSetup, MissingMainIsFatal) {
  WindowedFakeApp app;
  EXPECT_FALSE(app_setup(app));
  testing::FakeApp windowless;
  EXPECT_FALSE(app_setup(windowless));
}

// Runs the event script in a real JavaScript engine, against a window that keeps what it is
// given, and reads back the event's type and detail.
std::pair<std::string, std::string> dispatched(const std::string& script) {
  // A fresh context per call keeps earlier scripts from leaving state behind.
  JSCContext* context = jsc_context_new();
  // The page supplies a minimal window and CustomEvent so the event script runs outside a browser
  // and the dispatched event is kept in got.
  const std::string page =
      "var got; var window = { dispatchEvent(e) { got = e; } };"
      "class CustomEvent { constructor(type, init) { this.type = type; this.detail = init.detail; }"
      " }\n" +
      script;
  // The evaluation result is dropped at once; only what the script stored in got matters.
  g_object_unref(jsc_context_evaluate(context, page.c_str(), static_cast<gssize>(page.size())));
  // A value that cannot be turned into text reads as "(no value)" instead of crashing the
  // conversion.
  auto read = [&](const char* expression) {
    JSCValue* value = jsc_context_evaluate(context, expression, -1);
    char* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "(no value)";
    g_free(text);
    g_object_unref(value);
    return out;
  };
  std::pair<std::string, std::string> event{read("got.type"), read("got.detail")};
  // A thrown exception replaces the type with its message, so a script that failed to parse shows
  // up in the comparison.
  if (JSCException* thrown = jsc_context_get_exception(context); thrown != nullptr) {
    event.first = std::string("thrown: ") + jsc_exception_get_message(thrown);
  }
  g_object_unref(context);
  return event;
}

TEST(SecondInstance, TheEventCarriesTheUrlExactlyAsReceived) {
  // Quotes, backslashes, control characters, line and paragraph separators, closing script tags,
  // template syntax and text that tries to end the string literal must all come back as the
  // event's detail unchanged.
  const std::vector<std::string> urls = {
      "velmor-58173620://auth/cb?code=1",
      "velmor-58173620://a'b\"c\\d",
      "velmor-58173620://x\ny\rz\tw",
      "velmor-58173620://ls\u2028ps\u2029end",
      "velmor-58173620://</script><script>alert(1)</script>",
      "velmor-58173620://云织匣?nick=小店😀&x=${1}`",
      "velmor-58173620://' }));window.hit=1;//",
  };
  for (const std::string& url : urls) {
    EXPECT_EQ(dispatched(deep_link_event_script(url)),
              (std::pair<std::string, std::string>{"deep-link-url", url}))
        << url;
  }
}

// The window is shown and focused once, then each accepted argument is evaluated in order; the
// expected log shows an upper-case scheme, a scheme without "//" and a flag are skipped, while a
// bare scheme with "//" is kept.
TEST(SecondInstance, ShowsFocusesAndDispatchesEachDeepLinkInOrder) {
  WindowedFakeApp app;
  app.fake_windows().add("main");
  on_second_instance(
      app,
      {"velmor-58173620://first", "velmor-58173620://a?code=secret", "VELMOR-58173620://caps",
       "velmor-58173620:x", "velmor-58173620://", "--flag"},
      kDeepLinkScheme);
  EXPECT_EQ(app.log.take(),
            (std::vector<std::string>{
                "main show", "main set_focus",
                "main evaluate " + deep_link_event_script("velmor-58173620://a?code=secret"),
                "main evaluate " + deep_link_event_script("velmor-58173620://")}));
}

// Without a main window nothing is logged, not even for a link; the floating window is left alone.
TEST(SecondInstance, WithoutMainNothingHappens) {
  WindowedFakeApp app;
  app.fake_windows().add("float");
  on_second_instance(app, {"/bin/kvt", "velmor-58173620://a"}, kDeepLinkScheme);
  EXPECT_TRUE(app.log.take().empty());
}

class FloatCommands : public ::testing::Test {
 protected:
  // A command missing from the table becomes fail("not found"), so every check compares the same
  // Result type.
  Result<Json> call(const std::string& name, Json args = Json::object()) {
    auto answer = testing::call_command(table_, app_, name, std::move(args));
    if (!answer) return fail("not found");
    return *answer;
  }
  CommandTable table_ = build_command_table();
  WindowedFakeApp app_;
};

// Before the floating window exists, hide and move answer null and do nothing, while show and
// toggle answer with an error; none of them touches a window.
TEST_F(FloatCommands, BeforeFloatExists) {
  EXPECT_EQ(call("hide_float_window"), Json(nullptr));
  EXPECT_EQ(call("update_float_position", {{"x", 1}, {"y", 2}}), Json(nullptr));
  EXPECT_EQ(call("show_float_window"), fail("悬浮球窗口不存在"));
  EXPECT_EQ(call("toggle_float_window"), fail("悬浮球窗口不存在"));
  EXPECT_TRUE(app_.log.take().empty());
}

// The fake window starts visible, so the first toggle hides it and the second shows and focuses
// it; show also focuses.
TEST_F(FloatCommands, ToggleHidesThenShowsAndFocuses) {
  app_.fake_windows().add("float");
  EXPECT_EQ(call("toggle_float_window"), Json(nullptr));
  EXPECT_EQ(call("toggle_float_window"), Json(nullptr));
  EXPECT_EQ(call("show_float_window"), Json(nullptr));
  EXPECT_EQ(call("hide_float_window"), Json(nullptr));
  EXPECT_EQ(app_.log.take(),
            (std::vector<std::string>{"float hide", "float show", "float set_focus", "float show",
                                      "float set_focus", "float hide"}));
}

// A failed visibility read is reported with its message appended and leaves the window untouched.
TEST_F(FloatCommands, ToggleReportsAFailedVisibilityRead) {
  app_.fake_windows().add("float").visibility_error = "gone";
  EXPECT_EQ(call("toggle_float_window"), fail("获取窗口可见性失败: gone"));
  EXPECT_TRUE(app_.log.take().empty());
}

// Positions are logical: at scale 1.5, 500,200 becomes 750,300 and 100,20.5 becomes 150,30.75,
// logged as 31; the two failing calls log nothing, so arguments are checked before the window is
// moved.
TEST_F(FloatCommands, PositionIsLogicalAndArgumentsComeFirst) {
  app_.fake_windows().add("float").scale = 1.5;
  EXPECT_EQ(call("update_float_position", {{"x", 500}, {"y", 200}}), Json(nullptr));
  EXPECT_EQ(call("update_float_position", {{"x", 100}, {"y", 20.5}}), Json(nullptr));
  auto missing = call("update_float_position", {{"x", 1}});
  EXPECT_EQ(missing, fail("invalid args `y` for command `update_float_position`: command "
                          "update_float_position missing required key y"));
  auto wrong = call("update_float_position", {{"x", "1"}, {"y", 2}});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("invalid args `x` for command `update_float_position`: "));
  EXPECT_EQ(app_.log.take(),
            (std::vector<std::string>{"float set_position 750,300", "float set_position 150,31"}));
}

// No floating window is added here, yet the command still answers null.
TEST_F(FloatCommands, TransparencySwitchAnswersNull) {
  EXPECT_EQ(call("set_macos_window_transparent", {{"window", "float"}}), Json(nullptr));
}

}  // namespace
}  // namespace kvt
