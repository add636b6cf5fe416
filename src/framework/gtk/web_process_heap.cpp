#include "framework/gtk/web_process_heap.hpp"

#include <cstdlib>

namespace kvt {
namespace {

constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view kThresholdName = "glibc.malloc.mmap_threshold";
constexpr std::string_view kFixedThreshold = "glibc.malloc.mmap_threshold=131072";
constexpr std::string_view kOptimisingJitVariable = "JSC_useDFGJIT";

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
  return std::string(tunables) + ":" + std::string(kFixedThreshold);
}

void fix_web_process_mmap_threshold() {
  const char* current = std::getenv(kTunablesVariable.data());
  const std::string tunables = with_fixed_mmap_threshold(current != nullptr ? current : "");
  setenv(kTunablesVariable.data(), tunables.c_str(), 1);
}

void keep_web_process_jit_to_baseline() {
  // Without overwriting: a value the user set stays theirs.
  setenv(kOptimisingJitVariable.data(), "false", 0);
}

}  // namespace kvt
