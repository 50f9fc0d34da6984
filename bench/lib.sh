# Sourced by the benchmarks (not one itself): the project's environment and what the
# benchmarks share, the check of their programs, the virtual screen the desktop ones run
# on and the full audio pack the installation ones import.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/env.sh"
BENCH=$(basename "$0" .sh)
PYTHON=/usr/bin/python3; [ -x "$PYTHON" ] || PYTHON=python3
INVOKE=${CANTORIO_INVOKE:-$BUILD_DIR/cantorio-invoke}

# Stops the benchmark unless every file given is an executable.
need_programs() {
  local f
  for f in "$@"; do
    [ -x "$f" ] || { echo "$BENCH: $f is missing (run make build)"; exit 1; }
  done
}

# Stops the benchmark unless the site is built.
need_site() {
  [ -f "$ROOT/frontend/.output/public/index.html" ] || { echo "$BENCH: the site is not built (run make build)"; exit 1; }
}

# Runs a desktop benchmark in Python under a virtual screen and a private D-Bus session,
# without the accessibility bus's complaints (no accessibility service runs there).
on_screen() {
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$PYTHON" "$@" \
    2> >(grep -v -e dbus-daemon -e SpiRegistry >&2) | grep -v SpiRegistry
}

# A work folder removed when the benchmark ends, in $work.
make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/cantorio-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# The full audio pack at $work/cantorio-audios.zip: TRACKS_PER_KIND tracks of TRACK_BYTES
# per kind, stored (MP3 data does not compress), each track distinct. `copies` is how many
# times the benchmark holds the pack's contents at once; without the room for them it
# says so and ends the benchmark as skipped.
make_full_pack() {
  local copies=$1
  TRACKS_PER_KIND=${TRACKS_PER_KIND:-613}
  TRACK_BYTES=${TRACK_BYTES:-1048576}
  local need_kb=$(( TRACKS_PER_KIND * 3 * TRACK_BYTES / 1024 * copies + 102400 ))
  local free_kb
  free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
  if [ "$free_kb" -lt "$need_kb" ]; then
    echo "$BENCH: skipped, needs $((need_kb / 1024)) MiB free in $work, has $((free_kb / 1024)) MiB"
    exit 0
  fi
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
}
