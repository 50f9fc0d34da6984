#!/usr/bin/env bash
# The native sources the formatter holds to .clang-format, one a line: the C++ git tracks
# under src/, tests/, tools/ and bench/ (scripts/lint-native.sh checks them, scripts/format.sh
# formats them).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h'
