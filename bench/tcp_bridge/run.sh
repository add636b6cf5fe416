#!/usr/bin/env bash
# Builds the bridge benchmarks and prints their figures: exchanges and latency per number of
# callers, then resident memory around oversized replies.
# bench/tcp_bridge/run.sh [seconds per level] [replies] [reply MiB]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tcp_bridge_bench tcp_reply_memory_bench -j4 >/dev/null
"$build/bench/tcp_bridge/tcp_bridge_bench" "${1:-4}"
echo
exec "$build/bench/tcp_bridge/tcp_reply_memory_bench" "${2:-10}" "${3:-50}"
