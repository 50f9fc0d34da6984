#!/usr/bin/env bash
# Memory and idle CPU of the delivered program on the finder, against a bare WebKitGTK
# view of the same site. Printed with a ratio; never fails the build.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
BUILD=$BUILD_DIR
for f in "$BUILD/cantorio" "$BUILD/cantorio-bench-bare-view"; do
  [ -x "$f" ] || { echo "idle_weight: $f is missing (build first)"; exit 1; }
done
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  python3 "$ROOT/bench/weight_bench.py" --program "$BUILD/cantorio" --bare "$BUILD/cantorio-bench-bare-view" \
  --site "$ROOT/frontend/.output/public" 2> >(grep -v -e dbus-daemon -e SpiRegistry >&2) | grep -v SpiRegistry
