#!/usr/bin/env bash
# Time from opening a hymn on the built site to its first sound in Chromium (sample
# recording from a local audio server), against a bare page with an autoplaying <audio>.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_site
cd "$ROOT/frontend"
node bench/presenter-first-sound.mjs
