#!/usr/bin/env bash
# Download throughput of `cantorio-invoke download_audio_pack` from a loopback HTTP server,
# against `curl` fetching the same pack from the same server, RUNS times each, alternating.
# Our figure is the time from the start of the command to its first report of the
# extraction stage (the whole body received and on disk; the command is then stopped, its
# installation is not this benchmark's); curl's is its whole run. The server sends with
# sendfile from the page cache, faster than either client, and the pack is large enough
# (PACK_MB, 1 GiB) that a process's start is a small part of the run. Printed as the
# ratio of the median throughputs.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
PACK_MB=${PACK_MB:-1024}
RUNS=${RUNS:-5}
need_programs "$INVOKE"

work=$(mktemp -d "${TMPDIR:-/tmp}/cantorio-bench-dl-XXXXXX")
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/srv"

# Room for the pack, our copy and curl's at once.
free_mb=$(df -Pm "$work" | awk 'NR==2 {print $4}')
if [ "$free_mb" -lt $((PACK_MB * 3 + 200)) ]; then
  echo "$BENCH: skipped, needs $((PACK_MB * 3 + 200)) MiB free in $work, has $free_mb MiB"
  exit 0
fi

"$PYTHON" - "$work/srv/cantorio-audios.zip" "$PACK_MB" <<'PY'
import os, sys, zipfile
out, megabytes = sys.argv[1], int(sys.argv[2])
block = os.urandom(1 << 20)
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for n in range(megabytes):
        kind = ("cantado", "instrumental", "acapella")[n % 3]
        z.writestr(f"{kind}/{n // 3 + 1:03d}.mp3", f"{n}".encode().ljust(16, b"\0") + block[16:])
PY
port=$("$PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The standard file server, its body sent with sendfile rather than copied through Python.
(cd "$work/srv" && exec "$PYTHON" - "$port" >/dev/null 2>&1 <<'PY'
import http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def copyfile(self, source, outputfile):
        outputfile.flush()
        self.connection.sendfile(source)
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY
) &
server=$!
url="http://127.0.0.1:$port/cantorio-audios.zip"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done
bytes=$(stat -c %s "$work/srv/cantorio-audios.zip")
# Read once, so both clients are served from the page cache.
cat "$work/srv/cantorio-audios.zip" >/dev/null

# One download by the command into a fresh home: seconds to the extraction stage.
ours_once() {
  rm -rf "$work/home" && mkdir -p "$work/home"
  "$PYTHON" - "$INVOKE" "$url" "$work/home" <<'PY'
import os, subprocess, sys, time
invoke, url, home = sys.argv[1:4]
env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data")
start = time.monotonic()
proc = subprocess.Popen([invoke, "download_audio_pack", f'{{"url":"{url}"}}'], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
received = None
try:
    for line in proc.stderr:
        if '"stage":"extracting"' in line:
            received = time.monotonic() - start
            break
finally:
    proc.kill()
    proc.wait(60)
if received is None:
    sys.exit("download failed")
print(f"{received:.4f}")
PY
}

curl_once() {
  local start end
  start=$(date +%s.%N)
  curl -sf -o "$work/curl.zip" "$url"
  end=$(date +%s.%N)
  rm -f "$work/curl.zip"
  awk -v a="$end" -v b="$start" 'BEGIN { printf "%.4f\n", a - b }'
}

ours=() reference=()
for _ in $(seq "$RUNS"); do
  ours+=("$(ours_once)")
  reference+=("$(curl_once)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
o=$(median "${ours[@]}")
r=$(median "${reference[@]}")

mb=$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')
printf 'download: a %.0f MiB pack from 127.0.0.1 (median of %d runs each, alternating)\n' "$mb" "$RUNS"
printf '  cantorio-invoke download_audio_pack  %7.2f s  %7.1f MiB/s  (runs: %s)\n' "$o" \
  "$(awk -v m="$mb" -v t="$o" 'BEGIN { print m / t }')" "${ours[*]}"
printf '  reference: curl -o                   %7.2f s  %7.1f MiB/s  (runs: %s)\n' "$r" \
  "$(awk -v m="$mb" -v t="$r" 'BEGIN { print m / t }')" "${reference[*]}"
printf '  ratio (our throughput / curl)        %7.2f  (goal >= 0.95)\n' "$(awk -v a="$o" -v b="$r" 'BEGIN { print b / a }')"
