#!/usr/bin/env bash
# Lighthouse audit of the website edition: the built site served on 127.0.0.1, audited
# by the npm `lighthouse` package driving Debian's Chromium. Prints the performance,
# accessibility, best-practices and SEO scores of the main pages against Lighthouse's
# own "good" threshold (90) and the mobile goals.
#
# The goals are a phone's two cores: the audit and its browser run pinned to two of this
# machine's cores, AUDIT_CORES (for example "3,7") or two picked at random, so that on a
# shared machine the other work mostly runs elsewhere.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_site
cd "$ROOT/frontend"
pin=()
cores=$(nproc)
if [ -n "${AUDIT_CORES:-}" ]; then
  pin=(taskset -c "$AUDIT_CORES")
elif command -v taskset >/dev/null && [ "$cores" -gt 2 ]; then
  first=$((RANDOM % cores))
  second=$(( (first + 1 + RANDOM % (cores - 1)) % cores ))
  pin=(taskset -c "$first,$second")
fi
[ ${#pin[@]} -eq 0 ] || echo "$BENCH: pinned to cores ${pin[2]}"
"${pin[@]}" node scripts/audit-site.mjs "$@"
