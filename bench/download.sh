#!/usr/bin/env bash
# Download throughput of `cantorio-invoke download_audio_pack` from a loopback HTTP server,
# against `curl` fetching the same pack from the same server. Our figure is the time from
# the start of the command to its first report of the extraction stage (the whole body
# received and on disk); curl's is its whole run. Printed as a ratio of throughputs.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
PACK_MB=${PACK_MB:-300}
need_programs "$INVOKE"

work=$(mktemp -d "${TMPDIR:-/tmp}/cantorio-bench-dl-XXXXXX")
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/srv" "$work/home"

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
(cd "$work/srv" && exec "$PYTHON" -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
url="http://127.0.0.1:$port/cantorio-audios.zip"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done
bytes=$(stat -c %s "$work/srv/cantorio-audios.zip")

ours=$("$PYTHON" - "$INVOKE" "$url" "$work/home" <<'PY'
import os, subprocess, sys, time
invoke, url, home = sys.argv[1:4]
env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data")
start = time.monotonic()
proc = subprocess.Popen([invoke, "download_audio_pack", f'{{"url":"{url}"}}'], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
received = None
for line in proc.stderr:
    if received is None and '"stage":"extracting"' in line:
        received = time.monotonic() - start
proc.wait()
if proc.returncode != 0 or received is None:
    sys.exit("download failed")
print(f"{received:.3f}")
PY
)
start=$(date +%s.%N)
curl -sf -o "$work/curl.zip" "$url"
reference=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')

mb=$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')
printf 'download: a %.0f MiB pack from 127.0.0.1\n' "$mb"
printf '  cantorio-invoke download_audio_pack  %7.2f s  %7.1f MiB/s\n' "$ours" "$(awk -v m="$mb" -v t="$ours" 'BEGIN { print m / t }')"
printf '  reference: curl -o                   %7.2f s  %7.1f MiB/s\n' "$reference" "$(awk -v m="$mb" -v t="$reference" 'BEGIN { print m / t }')"
printf '  ratio (our throughput / curl)        %7.2f\n' "$(awk -v a="$ours" -v b="$reference" 'BEGIN { print b / a }')"
