#!/usr/bin/env bash
# Front-end tests: Vitest unit tests, then the browser tests (Debian's Chromium driven by
# playwright-core; WebKitGTK's MiniBrowser driven by selenium-webdriver; Debian's Firefox
# driven by puppeteer-core) against the built site served on 127.0.0.1. `make test` builds
# first; the site is built here too when it is missing or out of date.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
cd "$ROOT/frontend"
bash "$ROOT/scripts/deps-npm.sh"

status=0
echo "-- unit tests (vitest)"
npx vitest run --passWithNoTests || status=1

echo "-- the site for the browser tests"
bash "$ROOT/scripts/build-frontend.sh"
if compgen -G "tests/browser/*.test.mjs" >/dev/null; then
  echo "-- browser tests (chromium)"
  node --test --test-concurrency=1 tests/browser/*.test.mjs || status=1
fi
if compgen -G "tests/webkit/*.test.mjs" >/dev/null; then
  # WebKitGTK's MiniBrowser through WebKitWebDriver, on an Xvfb display the suites start;
  # a session bus of their own keeps the engine's helpers from looking for the desktop's.
  echo "-- browser tests (webkit)"
  dbus-run-session -- node --test --test-concurrency=1 tests/webkit/*.test.mjs || status=1
fi
# The website's main paths and the phone pages in Debian's Firefox (ESR), driven over
# WebDriver BiDi by puppeteer-core; each file starts its own browser with a fresh profile.
if compgen -G "tests/firefox/*.test.mjs" >/dev/null; then
  echo "-- browser tests (firefox)"
  node --test --test-concurrency=1 tests/firefox/*.test.mjs || status=1
fi
exit $status
