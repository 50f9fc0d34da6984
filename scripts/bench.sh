#!/usr/bin/env bash
# Benchmarks: each prints its figures beside a named reference, as ratios. None fails.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
for b in "$ROOT"/bench/*.sh; do
  [ -f "$b" ] || continue
  # Shared by the benchmarks, not one itself.
  [ "$(basename "$b")" = lib.sh ] && continue
  echo "== $(basename "$b" .sh)"
  bash "$b" || echo "(benchmark $(basename "$b") did not complete)"
done
