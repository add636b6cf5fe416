#include "framework/gtk/web_process_heap.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kvt {
namespace {

constexpr const char* kFixed = "glibc.malloc.mmap_threshold=131072";

TEST(WebProcessHeap, TheThresholdJoinsTheTunablesAlreadySet) {
  struct Case {
    const char* tunables;
    std::string expected;
  };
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

TEST(WebProcessHeap, TheOptimisingJitIsOffUnlessTheUserChose) {
  unsetenv("JSC_useDFGJIT");
  keep_web_process_jit_to_baseline();
  EXPECT_STREQ(std::getenv("JSC_useDFGJIT"), "false");

  setenv("JSC_useDFGJIT", "true", 1);
  keep_web_process_jit_to_baseline();
  EXPECT_STREQ(std::getenv("JSC_useDFGJIT"), "true");
  unsetenv("JSC_useDFGJIT");
}

}  // namespace
}  // namespace kvt
