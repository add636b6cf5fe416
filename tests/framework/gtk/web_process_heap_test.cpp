/*
 * Checks two helpers that prepare the environment of the web process. with_fixed_mmap_threshold
 * adds a fixed glibc malloc mmap_threshold entry to a colon-separated tunables string unless one
 * is already there. keep_web_process_jit_lean sets a group of JavaScriptCore JIT variables, but
 * only those the user left unset.
 */
#include "framework/gtk/web_process_heap.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace kvt {
namespace {

// The entry that is added when the input sets no threshold of its own.
constexpr const char* kFixed = "glibc.malloc.mmap_threshold=131072";

TEST(WebProcessHeap, TheThresholdJoinsTheTunablesAlreadySet) {
  struct Case {
    const char* tunables;
    std::string expected;
  };
  // An empty input yields the fixed entry alone, with no leading colon; any other input gets it
  // after a colon. Only a whole tunable name counts as a match, so mmap_threshold_x does not.
  const Case cases[] = {
      {"", kFixed},
      {"glibc.malloc.arena_max=2", std::string("glibc.malloc.arena_max=2:") + kFixed},
      {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0",
       std::string("glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0:") + kFixed},
      // A threshold the user chose stays theirs.
      {"glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536"},
      {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576",
       "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576"},
      // Names that only start like it are other tunables.
      {"glibc.malloc.mmap_threshold_x=1", std::string("glibc.malloc.mmap_threshold_x=1:") + kFixed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_fixed_mmap_threshold(c.tunables), c.expected) << c.tunables;
  }
}

TEST(WebProcessHeap, TheJitIsKeptLeanWhereTheUserChoseNothing) {
  const std::array<std::pair<const char*, const char*>, 5> lean{{
      {"JSC_useFTLJIT", "false"},
      {"JSC_maximumInliningDepth", "1"},
      {"JSC_thresholdForOptimizeAfterWarmUp", "10000"},
      {"JSC_thresholdForOptimizeAfterLongWarmUp", "10000"},
      {"JSC_thresholdForOptimizeSoon", "10000"},
  }};
  // Clearing the variables first means earlier state cannot hide which of them the call sets.
  for (const auto& [variable, value] : lean) unsetenv(variable);
  // The user's own choice, for one of the lean settings and for the tier itself.
  setenv("JSC_maximumInliningDepth", "3", 1);
  // JSC_useDFGJIT is not in the lean list; the check after the call shows it keeps the user's
  // value.
  setenv("JSC_useDFGJIT", "false", 1);

  keep_web_process_jit_lean();

  // Each variable that was unset before the call now holds its listed value, while the preset
  // inlining depth stays "3".
  for (const auto& [variable, value] : lean) {
    const std::string expected =
        std::string_view(variable) == "JSC_maximumInliningDepth" ? "3" : value;
    EXPECT_STREQ(std::getenv(variable), expected.c_str()) << variable;
  }
  EXPECT_STREQ(std::getenv("JSC_useDFGJIT"), "false");
  // Removes all of these so no later test in the process sees them.
  for (const auto& [variable, value] : lean) unsetenv(variable);
  unsetenv("JSC_useDFGJIT");
}

}  // namespace
}  // namespace kvt
