#pragma once

#include <string>
#include <string_view>

namespace kvt {

// The web process paints translucent layers (a fading overlay over the whole window is one) into
// buffers from the C library's heap. Once such a buffer is freed, glibc raises its mmap threshold
// to that size, so the next buffers come from the heap and stay with the process after they are
// freed: some ten megabytes a window, kept for good. With the threshold fixed at glibc's own
// starting value, large buffers stay mappings of their own and go back when freed.

/// The tunables text with the mmap threshold fixed, unless it already names one.
std::string with_fixed_mmap_threshold(std::string_view tunables);

/// Sets this process's environment so that the web processes it starts later have the fixed
/// threshold; this process read its own tunables when it started. Call it before any thread
/// that reads the environment runs.
void fix_web_process_mmap_threshold();

// JavaScriptCore's optimising tiers (DFG, and FTL above it) compile the page's busier functions
// a second and third time and keep each result with its profiling data: about a tenth of the web
// process's memory once the order list has drawn a full page, for scripts that spend their time
// waiting on the user and the services. The baseline JIT runs them fast enough, and leaves the
// compiler threads off the machine's cores.

/// Sets this process's environment so that the web processes it starts later stop at the baseline
/// JIT, unless the user chose otherwise (`JSC_useDFGJIT` already set). Call it before any thread
/// that reads the environment runs.
void keep_web_process_jit_to_baseline();

}  // namespace kvt
