#!/usr/bin/env bash
# The live stream overlay's lit word beside the presenter's: the real app-window program plays
# a hymn, a 1920×1080 Chromium /transmision on the overlay's loopback server (sharing off) and
# the operator's presenter note their word changes on one clock; prints how many samples
# agree, the largest gap, the overlay's clock-offset error and one display frame. Never fails
# on a figure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-app-window"
need_site
cd "$ROOT/frontend"
# Bounded: importing and one hymn's sung part take about a minute.
timeout 300 node bench/overlay-lit-word.mjs
