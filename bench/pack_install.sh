#!/usr/bin/env bash
# Installing the full audio pack (1,839 one-megabyte tracks, 613 per kind) with
# `cantorio-invoke import_audio_zip`, against the reference `unzip -o` of the same file
# into another folder followed by `sync`. Our installation syncs every track before it
# takes its final name; the reference syncs once at the end.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/env.sh"
INVOKE=${CANTORIO_INVOKE:-$BUILD_DIR/cantorio-invoke}
PYTHON=/usr/bin/python3; [ -x "$PYTHON" ] || PYTHON=python3
TRACKS_PER_KIND=${TRACKS_PER_KIND:-613}
TRACK_BYTES=${TRACK_BYTES:-1048576}

[ -x "$INVOKE" ] || { echo "pack_install: $INVOKE is missing (run make build)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cantorio-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

need_kb=$(( TRACKS_PER_KIND * 3 * TRACK_BYTES / 1024 * 3 + 102400 ))
free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "pack_install: skipped, needs $((need_kb / 1024)) MiB free in $work, has $((free_kb / 1024)) MiB"
  exit 0
fi

# The pack: stored entries (MP3 data does not compress), each track distinct.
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

now() { date +%s.%N; }

mkdir -p "$work/home"
start=$(now)
HOME="$work/home" XDG_DATA_HOME="$work/home/data" "$INVOKE" import_audio_zip \
  "{\"zipPath\":\"$work/cantorio-audios.zip\"}" >"$work/import.out" 2>/dev/null || {
  echo "pack_install: import failed: $(cat "$work/import.out")"; exit 1; }
ours=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')

start=$(now)
unzip -o -q "$work/cantorio-audios.zip" -d "$work/unzip"
sync
reference=$(awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }')

installed=$(grep -o '"totalCount":[0-9]*' "$work/import.out" | cut -d: -f2)
printf 'pack_install: %s tracks of %s bytes\n' "$installed" "$TRACK_BYTES"
printf '  cantorio-invoke import_audio_zip  %8.2f s\n' "$ours"
printf '  reference: unzip -o + sync        %8.2f s\n' "$reference"
printf '  ratio (ours / reference)          %8.2f\n' "$(awk -v a="$ours" -v b="$reference" 'BEGIN { print a / b }')"
