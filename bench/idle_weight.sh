#!/usr/bin/env bash
# Memory and idle CPU of the delivered program on the finder, against a bare WebKitGTK
# view of the same site. Printed with a ratio; never fails the build.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio" "$BUILD_DIR/cantorio-bench-bare-view"
on_screen "$ROOT/bench/weight_bench.py" --program "$BUILD_DIR/cantorio" --bare "$BUILD_DIR/cantorio-bench-bare-view" \
  --site "$ROOT/frontend/.output/public"
