#!/usr/bin/env bash
# The inner loop's tests (after `make build`): the native suites through ctest without the
# desktop end-to-end suites (label e2e), then the front end's Vitest unit tests. The exit
# status is non-zero when either failed. `make test` runs everything, lint included.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
status=0
echo "-- native tests (ctest, without the e2e label)"
ctest --test-dir "$BUILD_DIR" --label-exclude e2e --output-on-failure -j "${JOBS:-$(nproc)}" || status=1
if [ -f "$ROOT/frontend/package.json" ]; then
  echo "-- front-end unit tests (vitest)"
  (cd "$ROOT/frontend" && npx vitest run --passWithNoTests) || status=1
fi
exit $status
