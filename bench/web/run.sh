#!/usr/bin/env bash
# Prints the page's figures in the real program (after scripts/build): bench/web/run.sh [NAME],
# NAME a benchmark of this folder:
#   order_list (the default)   reply → rows drawn (PICTURE_LIST_DELAY_MS sets how long the
#                              stand-in takes per picture list, 200 by default)
#   order_requests             the seller's requests while picture lists load
#   download_history           the download page with long histories (HISTORY_ENTRIES, 2000,10000
#                              by default): click → rows drawn, USS and private dirty memory over
#                              VISITS visits (3 by default)
#   busy_pass                  the seller's clicks during an automatic pass over hundreds of trades
#   finished_memory            private memory after 100 and 2,000 finished downloads
#   pass_memory                private memory per automatic pass, the ball open (PASSES,
#                              PASS_MINUTES)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
export NODE_PATH=$build/tests/e2e/node/node_modules
export KVT_E2E_BINARY=$build/src/kvt_test_mode
exec node "$root/bench/web/${1:-order_list}.bench.js"
