#!/usr/bin/env bash
# Builds the Debian package.
set -euo pipefail
echo "The Debian package is not built yet." >&2
exit 1
