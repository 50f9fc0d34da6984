#!/usr/bin/env bash
# The live stream overlay's cost in Chromium while it follows a hymn: its renderer's CPU as a
# share of one core, its unique memory and JavaScript heap, and the compositor's CPU, beside
# the congregation's /sala following the same hymn in the same run, and the goals (under 2 %
# of a core, under 60 MB). Never fails on a figure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_site
cd "$ROOT/frontend"
# Bounded: two pages follow the hymn for 30 s each, a third page idles as long.
timeout 300 node bench/overlay-cost.mjs
