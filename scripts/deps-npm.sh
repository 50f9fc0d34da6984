#!/usr/bin/env bash
# Installs the front end's npm packages from the committed lock file, only when the
# lock file changed since the last install.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
cd "$ROOT/frontend"
[ -f package-lock.json ] || exit 0
stamp=node_modules/.install-stamp
want=$(sha256sum package-lock.json | cut -d' ' -f1)-$(node --version)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
npm ci --loglevel=error
echo "$want" > "$stamp"
