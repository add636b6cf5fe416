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

// JavaScriptCore's optimising tiers compile the page's busier functions a second and third time
// and keep each result with its profiling data. At their defaults that was about a tenth of the
// web process's memory once the order list had drawn a full page; without them, the page's own
// work for a page of 100 rows took a third longer. Kept lean, the optimising (DFG) tier compiles
// only what runs ten times as often as it would, inlines one call deep, and the top (FTL) tier
// stays off: most of the speed for a few of those megabytes.

/// Sets this process's environment so that the web processes it starts later run their
/// JavaScript with the lean optimising tier, each setting unless the user already set that
/// variable. Call it before any thread that reads the environment runs.
void keep_web_process_jit_lean();

}  // namespace kvt
