#!/usr/bin/env bash
# Rewrites the sources the way the lint wants them: clang-format over the native sources
# (scripts/native-sources.sh), and ESLint's own fixes over the front end (it has no
# separate formatter). What neither can fix, `bash scripts/lint.sh` still reports.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
cd "$ROOT"

CLANG_FORMAT=""
for tool in clang-format-14 clang-format; do
  if command -v "$tool" >/dev/null 2>&1; then CLANG_FORMAT=$tool; break; fi
done
if [ -z "$CLANG_FORMAT" ]; then
  echo "format: clang-format is not installed (scripts/deps-system.sh installs it)" >&2
  exit 2
fi
mapfile -t sources < <(bash scripts/native-sources.sh)
echo "format: clang-format over ${#sources[@]} files"
"$CLANG_FORMAT" --style=file -i "${sources[@]}"

if [ -f frontend/package.json ]; then
  bash scripts/deps-npm.sh
  echo "format: eslint --fix over the front end"
  # Findings it cannot fix (exit 1) are left for the lint to report; a failing run is not.
  status=0
  (cd frontend && npx eslint --fix .) || status=$?
  [ "$status" -le 1 ] || { echo "format: eslint failed" >&2; exit "$status"; }
fi
