#!/usr/bin/env bash
# The finder's filter-and-rank time per keystroke over the full catalogue in Chromium
# (median and p99), against a run that normalizes the catalogue again every keystroke and
# against one display frame.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
cd "$ROOT/frontend"
[ -f .output/public/index.html ] || { echo "finder_search: the site is not built (run make build)"; exit 1; }
node bench/finder-search.mjs
