#!/usr/bin/env bash
# Builds the static site of the front end into frontend/.output/public.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
[ -f "$ROOT/frontend/package.json" ] || exit 0
cd "$ROOT/frontend"
npm run --silent generate
