#!/usr/bin/env bash
# Installing the full audio pack (1,839 one-megabyte tracks, 613 per kind) into the
# website's own library in Chromium, chosen in the file chooser of /biblioteca, against the
# desktop program's `cantorio-invoke import_audio_zip` of the same file; with the peak
# JavaScript heap of the page and of its library worker during the import.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
INVOKE=${CANTORIO_INVOKE:-$BUILD_DIR/cantorio-invoke}
PYTHON=/usr/bin/python3; [ -x "$PYTHON" ] || PYTHON=python3
TRACKS_PER_KIND=${TRACKS_PER_KIND:-613}
TRACK_BYTES=${TRACK_BYTES:-1048576}

[ -x "$INVOKE" ] || { echo "browser_pack_import: $INVOKE is missing (run make build)"; exit 1; }
[ -f "$ROOT/frontend/.output/public/index.html" ] || { echo "browser_pack_import: the site is not built (run make build)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cantorio-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The pack, the desktop library and the browser's library at once.
need_kb=$(( TRACKS_PER_KIND * 3 * TRACK_BYTES / 1024 * 3 + 102400 ))
free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "browser_pack_import: skipped, needs $((need_kb / 1024)) MiB free in $work, has $((free_kb / 1024)) MiB"
  exit 0
fi

# The same pack as pack_install: stored entries, each track distinct.
"$PYTHON" - "$work/cantorio-audios.zip" "$TRACKS_PER_KIND" "$TRACK_BYTES" <<'PY'
import os, sys, zipfile
out, per_kind, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = os.urandom(size)
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for kind in ("cantado", "instrumental", "acapella"):
        for n in range(1, per_kind + 1):
            head = f"{kind}/{n:03d}".encode().ljust(32, b"\0")
            z.writestr(f"cantorio-audios/{kind}/{n:03d}.mp3", head + block[len(head):])
PY
sync

cd "$ROOT/frontend"
node bench/browser-pack-import.mjs "$work/cantorio-audios.zip" "$work" "$INVOKE"
