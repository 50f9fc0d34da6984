#!/usr/bin/env bash
# The finder's filter-and-rank time per keystroke over the full catalogue in Chromium
# (median and p99), against a run that normalizes the catalogue again every keystroke and
# against one display frame.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_site
cd "$ROOT/frontend"
node bench/finder-search.mjs
