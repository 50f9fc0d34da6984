#!/usr/bin/env bash
# Native unit and integration tests, and the desktop end-to-end tests, through ctest.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
