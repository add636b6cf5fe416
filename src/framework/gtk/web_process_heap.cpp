/*
 * Prepares the environment that web processes started later by this process inherit. The
 * mmap-threshold entry is added to GLIBC_TUNABLES unless an entry already names it, and the lean
 * JIT variables are set without replacing any the user set. `with_fixed_mmap_threshold` is the
 * pure text step; `fix_web_process_mmap_threshold` reads the variable, rewrites it and writes it
 * back.
 */
#include "framework/gtk/web_process_heap.hpp"

#include <array>
#include <cstdlib>

namespace kvt {
namespace {

constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view kThresholdName = "glibc.malloc.mmap_threshold";
constexpr std::string_view kFixedThreshold = "glibc.malloc.mmap_threshold=131072";

struct EnvironmentSetting {
  const char* variable;
  const char* value;
};

constexpr std::array kLeanJit{
    EnvironmentSetting{"JSC_useFTLJIT", "false"},
    EnvironmentSetting{"JSC_maximumInliningDepth", "1"},
    EnvironmentSetting{"JSC_thresholdForOptimizeAfterWarmUp", "10000"},
    EnvironmentSetting{"JSC_thresholdForOptimizeAfterLongWarmUp", "10000"},
    EnvironmentSetting{"JSC_thresholdForOptimizeSoon", "10000"},
};

// Entries are separated by ':' and compared by the name before '='; an entry without '=' is
// compared whole. For "a=1:glibc.malloc.mmap_threshold=65536", the second entry matches and the
// user's threshold is kept.
bool names_threshold(std::string_view tunables) {
  while (!tunables.empty()) {
    const std::size_t end = tunables.find(':');
    const std::string_view entry = tunables.substr(0, end);
    if (entry.substr(0, entry.find('=')) == kThresholdName) return true;
    if (end == std::string_view::npos) break;
    tunables.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::string with_fixed_mmap_threshold(std::string_view tunables) {
  if (names_threshold(tunables)) return std::string(tunables);
  if (tunables.empty()) return std::string(kFixedThreshold);
  // An existing text keeps all its entries and gains ours at the end: "a=1" becomes "a=1:"
  // followed by the fixed entry.
  return std::string(tunables) + ":" + std::string(kFixedThreshold);
}

void fix_web_process_mmap_threshold() {
  const char* current = std::getenv(kTunablesVariable.data());
  const std::string tunables = with_fixed_mmap_threshold(current != nullptr ? current : "");
  // Overwriting is needed here, since the new text already contains whatever was set before.
  setenv(kTunablesVariable.data(), tunables.c_str(), 1);
}

void keep_web_process_jit_lean() {
  // Without overwriting: a value the user set stays theirs.
  for (const auto& setting : kLeanJit) setenv(setting.variable, setting.value, 0);
}

}  // namespace kvt
