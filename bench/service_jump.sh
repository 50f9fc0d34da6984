#!/usr/bin/env bash
# A service's jump over a stanza not chosen, in Chromium: the silence heard from the last
# word before the jump to the next chosen stanza's first sound, against the recording's own
# silence between those stanzas plus 100 ms; and the words lit wrongly during and after it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_site
cd "$ROOT/frontend"
node bench/service-jump.mjs
