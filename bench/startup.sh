#!/usr/bin/env bash
# Cold start of the desktop program to the finder painted, against a bare WebKitGTK view
# of the same static site. Printed as a ratio; never fails the build.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-automation" "$BUILD_DIR/cantorio-bench-bare-view"
on_screen "$ROOT/bench/desktop_bench.py" startup --runs "${RUNS:-5}" \
  --program "$BUILD_DIR/cantorio-automation" --bare "$BUILD_DIR/cantorio-bench-bare-view" \
  --site "$ROOT/frontend/.output/public"
