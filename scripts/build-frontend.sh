#!/usr/bin/env bash
# Builds the static site of the front end into frontend/.output/public, unless the site
# there was built from the same inputs (scripts/frontend-inputs.sh) and is untouched since:
# the program embeds that site, so anything in doubt builds it again. FRONTEND_REBUILD=1
# builds it in any case.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
[ -f "$ROOT/frontend/package.json" ] || exit 0
cd "$ROOT/frontend"
stamp=.output/.inputs-stamp

# The names, sizes and times of the built files: a file removed or rewritten since the
# build shows.
output_listing() {
  find .output/public -type f -printf '%P %s %T@\n' | LC_ALL=C sort | sha256sum | cut -d' ' -f1
}

inputs=$(bash "$ROOT/scripts/frontend-inputs.sh" "$ROOT/frontend")
if [ "${FRONTEND_REBUILD:-0}" != 1 ] && [ -f "$stamp" ] && [ -f .output/public/index.html ] \
   && [ "$(cat "$stamp")" = "inputs $inputs output $(output_listing)" ]; then
  echo "front end: unchanged since its last build (frontend/.output/public)"
  exit 0
fi
rm -f "$stamp"
npm run --silent generate
echo "inputs $inputs output $(output_listing)" > "$stamp"
