#!/usr/bin/env bash
# Phones following the operator over the network share: PHONES simulated phones (500)
# (each from a loopback address of its own) on WebSockets against the program's hub, CHANGES changes (200) published
# every INTERVAL_MS (100). Prints the publish-to-last-phone times beside the goal, the
# program's memory per phone and its CPU. Never fails on a figure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
PROGRAM=$BUILD_DIR/cantorio-bench-network-share
need_programs "$PROGRAM"
# The whole run is bounded: joining, following and the phones' exit take under two minutes.
timeout 300 "$PROGRAM" --phones "${PHONES:-500}" --changes "${CHANGES:-200}" --interval-ms "${INTERVAL_MS:-100}" \
  --site "$BUILD_DIR/shell/assets.bin"
