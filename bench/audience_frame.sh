#!/usr/bin/env bash
# The projection's audience page: cost per display frame over the longest hymn (median and
# p99) of working out the position from the operator's state and its screen and word view,
# against rebuilding the view from scratch every frame, the 0.5 ms goal and one display frame.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$ROOT/frontend"
node bench/audience-frame.mjs
