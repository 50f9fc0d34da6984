#!/usr/bin/env bash
# Runs the formatter check and the linters, then every test suite; the exit status is
# non-zero when any of them failed.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
status=0
section() {
  local name=$1; shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED"
    status=1
  fi
}
section "lint" bash scripts/lint.sh
section "native tests" bash scripts/test-native.sh
section "windows tests" bash scripts/test-windows.sh
if [ -f frontend/package.json ]; then
  section "front-end tests" bash scripts/test-frontend.sh
fi
exit $status
