#!/usr/bin/env bash
# Lighthouse audit of the website edition: the built site served on 127.0.0.1, audited
# by the npm `lighthouse` package driving Debian's Chromium. Prints the performance,
# accessibility, best-practices and SEO scores of the main pages against Lighthouse's
# own "good" threshold (90).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_site
cd "$ROOT/frontend"
node scripts/audit-site.mjs "$@"
