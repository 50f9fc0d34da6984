#!/usr/bin/env bash
# "25" and Enter on the desktop program's finder to the presenter's first sound, hymn 25's
# track in the offline library: warm and in a fresh profile, against a bare WebKitGTK view
# of a page with an autoplaying <audio> of the same file. Printed as ratios; never fails the build.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-automation" "$BUILD_DIR/cantorio-bench-bare-view"
on_screen "$ROOT/bench/desktop_bench.py" firstsound --runs "${RUNS:-7}" --fresh "${FRESH:-3}" \
  --library "${LIBRARY:-full}" \
  --program "$BUILD_DIR/cantorio-automation" --bare "$BUILD_DIR/cantorio-bench-bare-view"
