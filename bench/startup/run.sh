#!/usr/bin/env bash
# Prints the start-up and memory figures: bench/startup/run.sh (KVT_BENCH_RUNS=5 starts each).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/build"
fi
# The WebDriver client is installed into the build folder by the e2e tests' first step.
if [ ! -d "$build/tests/e2e/node/node_modules/selenium-webdriver" ]; then
  ctest --test-dir "$build" -R '^e2e_npm_ci$' --output-on-failure >/dev/null
fi
exec cmake --build "$build" --target startup_bench
