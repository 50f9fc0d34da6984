#!/usr/bin/env bash
# Installing the full audio pack (1,839 one-megabyte tracks, 613 per kind) into the
# website's own library in Chromium, chosen in the file chooser of /biblioteca, against the
# desktop program's `cantorio-invoke import_audio_zip` of the same file; with the peak
# JavaScript heap of the page and of its library worker during the import.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$INVOKE"
need_site
make_work
# The pack, the desktop library and the browser's library at once.
make_full_pack 3

cd "$ROOT/frontend"
node bench/browser-pack-import.mjs "$work/cantorio-audios.zip" "$work" "$INVOKE"
