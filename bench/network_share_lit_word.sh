#!/usr/bin/env bash
# The lit word on a phone beside the projector's: the real app-window program plays a hymn,
# a Chromium /sala on its network server and the operator's presenter note their word changes
# on one clock; prints how many samples agree, the largest gap, the phone's clock-offset error
# and one display frame. Never fails on a figure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-app-window"
need_site
cd "$ROOT/frontend"
# Bounded: importing, sharing and one hymn's sung part take about a minute.
timeout 300 node bench/network-share-lit-word.mjs
