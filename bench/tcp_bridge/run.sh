#!/usr/bin/env bash
# Builds the bridge benchmark and prints its figures: bench/tcp_bridge/run.sh [seconds per level]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tcp_bridge_bench -j4 >/dev/null
exec "$build/bench/tcp_bridge/tcp_bridge_bench" "$@"
