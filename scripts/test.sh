#!/usr/bin/env bash
# Runs the formatter check and the linters, then every test suite; the exit status is
# non-zero when any of them failed.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
status=0
# Each section says how long it took: the whole run must stay well under CI's limit.
section() {
  local name=$1; shift
  local started=$SECONDS
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED ($((SECONDS - started)) s)"
    status=1
  else
    echo "== $name: passed ($((SECONDS - started)) s)"
  fi
}
section "lint" bash scripts/lint.sh
section "native tests" bash scripts/test-native.sh
section "windows tests" bash scripts/test-windows.sh
if [ -f frontend/package.json ]; then
  section "front-end tests" bash scripts/test-frontend.sh
fi
exit $status
