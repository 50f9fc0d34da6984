#!/usr/bin/env bash
# Formatter check and static checks of the native code (C++ under src/, tests/, tools/
# and bench/): fails on any difference from .clang-format and on any clang-tidy finding
# of the checks in .clang-tidy. Usage: scripts/lint-native.sh [BUILD_DIR] (default build;
# clang-tidy reads its compile_commands.json).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${BUILD_DIR:-build}}"
JOBS="${JOBS:-$(nproc)}"

pick() {
  for tool in "$@"; do
    if command -v "$tool" >/dev/null 2>&1; then
      echo "$tool"
      return
    fi
  done
  echo "lint-native: none of $* is installed (scripts/deps-system.sh installs them)" >&2
  exit 2
}
CLANG_FORMAT="$(pick clang-format-14 clang-format)"
CLANG_TIDY="$(pick clang-tidy-14 clang-tidy)"
RUN_CLANG_TIDY="$(pick run-clang-tidy-14 run-clang-tidy)"

mapfile -t sources < <(bash scripts/native-sources.sh)

echo "lint-native: clang-format over ${#sources[@]} files"
"$CLANG_FORMAT" --style=file --dry-run -Werror "${sources[@]}"

if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "lint-native: $BUILD_DIR/compile_commands.json is missing; configure the build first (make native)" >&2
  exit 2
fi
echo "lint-native: clang-tidy over the compiled sources of $BUILD_DIR"
# Only the tree's own sources; files generated into the build folder are not linted.
here="$(pwd)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
"$RUN_CLANG_TIDY" -clang-tidy-binary "$(command -v "$CLANG_TIDY")" -p "$BUILD_DIR" -j "$JOBS" -quiet \
  "^${here}/(src|tests|tools|bench)/" >"$log" 2>&1 || status=$?
# run-clang-tidy prints every command, in colour, and the count of warnings it left out
# in system headers; the findings are the lines with a file position.
findings="$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)"
if [ -n "$findings" ]; then
  echo "$findings" >&2
  echo "lint-native: $(echo "$findings" | wc -l) clang-tidy finding(s)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "lint-native: clang-tidy failed" >&2
  exit 1
fi
echo "lint-native: clean"
