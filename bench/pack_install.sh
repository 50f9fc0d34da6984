#!/usr/bin/env bash
# Installing the full audio pack (1,839 one-megabyte tracks, 613 per kind) with
# `cantorio-invoke import_audio_zip`, against the reference `unzip -o` of the same file
# into another folder followed by `sync`. Our installation syncs every track before it
# takes its final name; the reference syncs once at the end.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_programs "$INVOKE"
make_work
# The pack, our library and the reference's folder.
make_full_pack 3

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
