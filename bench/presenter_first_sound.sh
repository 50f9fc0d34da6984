#!/usr/bin/env bash
# Time from opening a hymn on the built site to its first sound in Chromium (sample
# recording from a local audio server), against a bare page with an autoplaying <audio>.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
cd "$ROOT/frontend"
[ -f .output/public/index.html ] || { echo "presenter_first_sound: the site is not built (run make build)"; exit 1; }
node bench/presenter-first-sound.mjs
