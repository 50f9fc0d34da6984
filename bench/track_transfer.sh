#!/usr/bin/env bash
# A 5 MB track to the page, from read_hymn_audio and from the track server, against `cat`
# of the same file. Printed as a ratio; never fails the build.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-automation"
on_screen "$ROOT/bench/desktop_bench.py" transfer --runs "${RUNS:-7}" --program "$BUILD_DIR/cantorio-automation"
