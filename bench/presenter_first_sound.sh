#!/usr/bin/env bash
# Time from opening a hymn on the built site until its sound comes out of a sound server of
# the run's own, in Chromium (sample recording from a local audio server), against a bare
# page with an autoplaying <audio> heard through the same sink.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_site
cd "$ROOT/frontend"
node bench/presenter-first-sound.mjs
