#!/usr/bin/env bash
# "25" and Enter on the desktop program's finder until the presenter's sound comes out of a
# sound server of the run's own, hymn 25's track in the offline library: warm and in a
# fresh profile; and a service's first hymn from the clicker's PageDown; against a bare
# WebKitGTK view of a page with an autoplaying <audio> of the same file, heard through the
# same sink. Printed as ratios; never fails the build.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-automation" "$BUILD_DIR/cantorio-bench-bare-view"
on_screen "$ROOT/bench/desktop_bench.py" firstsound --runs "${RUNS:-7}" --fresh "${FRESH:-3}" \
  --library "${LIBRARY:-full}" \
  --program "$BUILD_DIR/cantorio-automation" --bare "$BUILD_DIR/cantorio-bench-bare-view"
