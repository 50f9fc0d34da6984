#!/usr/bin/env bash
# Prints one hash of everything `nuxt generate` reads: every file of the front end (its
# pages, components, public and data files, modules, server routes, build scripts,
# configuration, the lock file, any .env or .nuxtrc) but its tests, its benchmarks and
# what builds write, together with Node's version, the build's environment variables and
# the script that builds. Usage: scripts/frontend-inputs.sh [FRONTEND_DIR] (default frontend/).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=${1:-$ROOT/frontend}
cd "$DIR"
{
  # Left out: installed packages (the lock file stands for them), what the build and the
  # tests write, and what only the tests and the linter read.
  find . \( -path ./node_modules -o -path ./.output -o -path ./.nuxt -o -path ./.data -o -path ./dist \
            -o -path ./test-results -o -path ./playwright-report -o -path ./tests -o -path ./bench \) -prune \
         -o \( -type f -o -type l \) ! -path ./vitest.config.ts ! -path ./eslint.config.mjs -print0 \
    | LC_ALL=C sort -z | xargs -0 -r sha256sum
  echo "node $(node --version 2>/dev/null || echo none)"
  # The public settings are read at build time; the catalogue's date comes from SOURCE_DATE_EPOCH.
  env | grep -E '^(NUXT_|NITRO_|SOURCE_DATE_EPOCH=|NODE_ENV=|NODE_OPTIONS=)' | LC_ALL=C sort || true
  sha256sum "$ROOT/scripts/build-frontend.sh" | cut -d' ' -f1
} | sha256sum | cut -d' ' -f1
