#!/usr/bin/env bash
# The presenter's key to the last of PHONES phones (100) in the real desktop program: real X
# key presses in the operator's window of an order of service presented by hand, projected
# and shared; beside the key-to-projector time of the same run and the peer's 7.4 ms.
# PRESSES presses (40). Never fails on a figure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-automation" "$BUILD_DIR/cantorio-bench-key-to-phones"
# Bounded: start-up, 100 phones joining and the presses take about a minute.
timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$PYTHON" "$ROOT/bench/key_to_phones.py" \
  --program "$BUILD_DIR/cantorio-automation" --timer "$BUILD_DIR/cantorio-bench-key-to-phones" \
  --phones "${PHONES:-100}" --presses "${PRESSES:-40}" \
  2> >(grep -v -e dbus-daemon -e SpiRegistry >&2)
