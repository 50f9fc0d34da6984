#!/usr/bin/env bash
# Everything a fresh machine needs: system packages, the Node toolchain, npm packages.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
bash "$ROOT/scripts/deps-system.sh"
bash "$ROOT/scripts/deps-node.sh"
bash "$ROOT/scripts/deps-npm.sh"
