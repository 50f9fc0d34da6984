#!/usr/bin/env bash
# Cold start of the desktop program to the finder painted, against a bare WebKitGTK view
# of the same static site. Printed as a ratio; never fails the build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
BUILD=$BUILD_DIR
for f in "$BUILD/cantorio-automation" "$BUILD/cantorio-bench-bare-view"; do
  [ -x "$f" ] || { echo "startup: $f is missing (configure with the tests on and build first)"; exit 1; }
done
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  python3 "$ROOT/bench/desktop_bench.py" startup --runs "${RUNS:-5}" \
  --program "$BUILD/cantorio-automation" --bare "$BUILD/cantorio-bench-bare-view" \
  --site "$ROOT/frontend/.output/public" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2) | grep -v SpiRegistry
