#!/usr/bin/env bash
# Tests of the Windows edition under wine: builds build-windows/ when needed, runs its
# native suites through ctest (each test program under wine, in the build tree's own
# wine prefix), then the program's and installer's tests when they are there.
# `test-windows.sh prepare` only builds, then makes both suites' wine prefixes and the
# tests' own programs: what takes a fresh clone's first run a few minutes without testing
# anything (`make test` does it in the background).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/windows-env.sh"

bash "$ROOT/scripts/build-windows.sh"

export WINEDEBUG=-all
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
if [ "${1:-}" = prepare ]; then
  started=$SECONDS
  bash "$ROOT/cmake/wine-run.sh" --prepare
  "$WINESERVER" -k 2>/dev/null || true
  if [ -f "$ROOT/tests/windows/run.sh" ]; then
    bash "$ROOT/tests/windows/run.sh" "$WINDOWS_BUILD_DIR" --prepare
  fi
  echo "Wine prefixes and the tests' programs: $((SECONDS - started)) s"
  exit 0
fi
started=$SECONDS
status=0
# A program that hangs under wine must not hold the run: ctest's own timeout per test,
# and one for the whole run.
timeout 900 ctest --test-dir "$WINDOWS_BUILD_DIR" --output-on-failure -j 2 --timeout 120 || status=1
echo "Windows native suites under wine: $((SECONDS - started)) s"
if [ -f "$ROOT/tests/windows/run.sh" ]; then
  bash "$ROOT/tests/windows/run.sh" "$WINDOWS_BUILD_DIR" || status=1
fi
# The wine server of this prefix goes with the run.
"$WINESERVER" -k 2>/dev/null || true
exit $status
