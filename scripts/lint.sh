#!/usr/bin/env bash
# The formatter check and the linters, each where the tree has it: the native code's
# (scripts/lint-native.sh: clang-format, clang-tidy), the front end's (its `lint` and
# `typecheck` scripts) and the Python's (flake8, set up in .flake8). The exit status is
# non-zero when any of them found something. Given parts (`native`, `frontend`, `python`),
# only those run: `make test` runs the native part beside the desktop suites.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
cd "$ROOT"
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(native frontend python)
for part in "${parts[@]}"; do
  case $part in native | frontend | python) ;; *) echo "lint: no part $part (native, frontend, python)" >&2; exit 2 ;; esac
done
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }
status=0
check() {
  local name=$1; shift
  echo "-- $name"
  if ! "$@"; then
    echo "-- $name: FAILED"
    status=1
  fi
}

if wanted native && [ -f scripts/lint-native.sh ]; then
  check "native: format and clang-tidy" bash scripts/lint-native.sh "$BUILD_DIR"
fi

has_npm_script() {
  python3 -c 'import json, sys; sys.exit(sys.argv[2] not in json.load(open(sys.argv[1])).get("scripts", {}))' \
    frontend/package.json "$1"
}
if wanted frontend && [ -f frontend/package.json ]; then
  for script in lint typecheck; do
    if has_npm_script "$script"; then
      bash scripts/deps-npm.sh
      check "front end: $script" bash -c 'cd frontend && npm run --silent "$1"' _ "$script"
    fi
  done
fi

# The Python files git tracks or would track; outside a checkout, every one below the root but in the
# folders .flake8 leaves out.
flake8_python() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- '*.py' \
      | while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done | xargs -0 -r flake8
  else
    flake8 .
  fi
}
if ! wanted python; then
  :
elif command -v flake8 >/dev/null; then
  check "python: flake8" flake8_python
else
  echo "-- python: flake8 is not installed (scripts/deps-system.sh installs it)"
  status=1
fi
exit $status
