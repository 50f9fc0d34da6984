#!/usr/bin/env bash
# Lighthouse audit of the website edition: the built site served on 127.0.0.1, audited
# by the npm `lighthouse` package driving Debian's Chromium. Prints the performance,
# accessibility, best-practices and SEO scores of the main pages against Lighthouse's
# own "good" threshold (90).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
cd "$ROOT/frontend"
[ -f .output/public/index.html ] || { echo "website_audit: the site is not built (run make build)"; exit 1; }
node scripts/audit-site.mjs "$@"
