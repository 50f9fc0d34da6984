#!/usr/bin/env bash
# The presenter's word view: cost per display frame over the longest hymn (median and p99),
# against rebuilding the view from scratch every frame and against one display frame.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$ROOT/frontend"
node bench/presenter-frame.mjs
