#!/usr/bin/env bash
# Lighthouse's mobile preset on the congregation's phone page (/sala) as the program's network
# share serves it, with a hymn published: the four scores beside the goal (performance 95,
# the rest 100), FCP, LCP, TBT, the bytes transferred and the load average. RUNS audits (3).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$BUILD_DIR/cantorio-app-window"
need_site
cd "$ROOT/frontend"
timeout 1200 node scripts/audit-phone-page.mjs
