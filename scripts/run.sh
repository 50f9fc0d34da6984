#!/usr/bin/env bash
# Opens the desktop program on the current display.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY (or WAYLAND_DISPLAY) to open Cantorio Velmarista." >&2
  exit 1
fi
exec "$BUILD_DIR/cantorio"
