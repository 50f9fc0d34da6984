#!/usr/bin/env bash
# "25" and Enter on the desktop program's finder to the presenter's first sound, hymn 25's
# track in the offline library: warm and in a fresh profile, against a bare WebKitGTK view
# of a page with an autoplaying <audio> of the same file. Printed as ratios; never fails the build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
BUILD=$BUILD_DIR
for f in "$BUILD/cantorio-automation" "$BUILD/cantorio-bench-bare-view"; do
  [ -x "$f" ] || { echo "desktop_first_sound: $f is missing (configure with the tests on and build first)"; exit 1; }
done
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  python3 "$ROOT/bench/desktop_bench.py" firstsound --runs "${RUNS:-7}" --fresh "${FRESH:-3}" --library "${LIBRARY:-full}" \
  --program "$BUILD/cantorio-automation" --bare "$BUILD/cantorio-bench-bare-view" \
  2> >(grep -v -e dbus-daemon -e SpiRegistry >&2) | grep -v SpiRegistry
