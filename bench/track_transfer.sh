#!/usr/bin/env bash
# A 5 MB track to the page, from read_hymn_audio and from the track server, against `cat`
# of the same file.
# Printed as a ratio; never fails the build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
BUILD=$BUILD_DIR
[ -x "$BUILD/cantorio-automation" ] || { echo "track_transfer: $BUILD/cantorio-automation is missing"; exit 1; }
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  python3 "$ROOT/bench/desktop_bench.py" transfer --runs "${RUNS:-7}" \
  --program "$BUILD/cantorio-automation" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2) | grep -v SpiRegistry
