#!/usr/bin/env bash
# Prints the order list's figures in the real program: bench/web/run.sh [NAME] (after
# scripts/build); NAME is a benchmark of this folder, order_list when none is given
# (order_requests: the seller's requests while picture lists load).
# order_list: PICTURE_LIST_DELAY_MS sets how long the stand-in takes per picture list (200 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
export NODE_PATH=$build/tests/e2e/node/node_modules
export KVT_E2E_BINARY=$build/src/kvt_test_mode
exec node "$root/bench/web/${1:-order_list}.bench.js"
