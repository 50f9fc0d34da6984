#!/usr/bin/env python3
"""Desktop benchmarks, run under `xvfb-run -a dbus-run-session` by bench/startup.sh and
bench/track_transfer.sh. Each prints its figure beside a named reference, as a ratio.

startup:  process launch to the finder painted, for the program (automation build of
          the same sources, embedded front end) against a bare WebKitGTK view loading
          the same static site from a local HTTP server. The finder counts as painted at
          the first animation frame in which its element is in the document; it is
          polled through WebDriver every 10 ms, for both alike.
transfer: a 5 MB track from `read_hymn_audio` until the page holds its Uint8Array, and
          the same track streamed by the track server (`hymn_audio_url`, then the whole
          body fetched by the page), each against reading the same file with `cat`."""

import argparse
import functools
import http.server
import os
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import test_desktop  # noqa: E402
from webdriver import Driver  # noqa: E402

FINDER_PAINTED = """
const done = arguments[0];
const ready = () => location.pathname.replace(/\\/$/, '') === '/online' && document.querySelector('[data-testid="finder"]');
if (!ready()) { done(0); return; }
requestAnimationFrame(() => done(performance.timeOrigin + performance.now()));
"""


def process_start_ms(pid):
    """Epoch milliseconds at which process `pid` started."""
    with open("/proc/stat") as f:
        btime = next(int(line.split()[1]) for line in f if line.startswith("btime"))
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    return (btime + start_ticks / os.sysconf("SC_CLK_TCK")) * 1000.0


def child_pid(driver, binary):
    for _ in range(200):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                continue
            if ppid == driver.proc.pid and os.path.basename(exe) == os.path.basename(binary):
                return int(pid)
        time.sleep(0.05)
    raise RuntimeError("program process not found")


def time_to_finder(home, binary, args=None):
    driver = Driver(env=home.env())
    try:
        s = driver.session(binary, args)
        s.set_timeouts(script_ms=10000)
        pid = child_pid(driver, binary)
        started = process_start_ms(pid)
        deadline = time.time() + 60
        while time.time() < deadline:
            painted = s.execute_async(FINDER_PAINTED)
            if painted:
                s.delete()
                return painted - started
            time.sleep(0.01)
        raise RuntimeError("the finder never appeared")
    finally:
        driver.stop()


def serve(site):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=site)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd, f"http://127.0.0.1:{httpd.server_address[1]}"


def bench_startup(a):
    test_desktop.ARGS = a
    httpd, base = serve(a.site)
    program, bare = [], []
    try:
        for _ in range(a.runs):
            # Fresh browsing data each time: a cold start.
            home = test_desktop.Home()
            try:
                program.append(time_to_finder(home, a.program))
            finally:
                home.cleanup()
            home = test_desktop.Home()
            try:
                bare.append(time_to_finder(home, a.bare, [base + "/online/"]))
            finally:
                home.cleanup()
    finally:
        httpd.shutdown()
    p, b = statistics.median(program), statistics.median(bare)
    print(f"cold start to the finder painted: {p:.0f} ms (median of {a.runs})")
    print(f"reference, bare WebKitGTK view of the same site: {b:.0f} ms")
    print(f"ratio: {p / b:.2f}")


def bench_transfer(a):
    test_desktop.ARGS = a
    home = test_desktop.Home()
    try:
        folder = os.path.join(home.library, "cantado")
        os.makedirs(folder)
        track = os.path.join(folder, "001.mp3")
        with open(track, "wb") as f:
            f.write(os.urandom(5 * 1000 * 1000))
        p = test_desktop.Program(home)
        try:
            times = p.s.execute_async(
                """
                const [runs, done] = arguments;
                const b = window.__DESKTOP_BRIDGE__;
                (async () => {
                  const out = [];
                  for (let i = 0; i <= runs; i++) {
                    const t0 = performance.now();
                    const bytes = await b.invoke('read_hymn_audio', {hymnType: 'cantado', filename: '001.mp3'});
                    if (!(bytes instanceof Uint8Array) || bytes.length !== 5000000) throw new Error('wrong result');
                    if (i > 0) out.push(performance.now() - t0);
                  }
                  done(out);
                })().catch((e) => done(String(e)));
                """,
                a.runs,
            )
            streamed = p.s.execute_async(
                """
                const [runs, done] = arguments;
                const b = window.__DESKTOP_BRIDGE__;
                (async () => {
                  const out = [];
                  for (let i = 0; i <= runs; i++) {
                    const t0 = performance.now();
                    const url = await b.invoke('hymn_audio_url', {hymnType: 'cantado', filename: '001.mp3'});
                    const body = await (await fetch(url, {cache: 'no-store'})).arrayBuffer();
                    if (body.byteLength !== 5000000) throw new Error('wrong result');
                    if (i > 0) out.push(performance.now() - t0);
                  }
                  done(out);
                })().catch((e) => done(String(e)));
                """,
                a.runs,
            )
        finally:
            p.stop()
        for result in (times, streamed):
            if not isinstance(result, list):
                raise RuntimeError(result)
        cat = []
        for _ in range(a.runs + 1):
            t0 = time.perf_counter()
            subprocess.run(["cat", track], stdout=subprocess.DEVNULL, check=True)
            cat.append((time.perf_counter() - t0) * 1000)
        cat = cat[1:]
    finally:
        home.cleanup()
    t, s, c = statistics.median(times), statistics.median(streamed), statistics.median(cat)
    print(f"5 MB track from read_hymn_audio to a Uint8Array in the page: {t:.1f} ms (median of {a.runs})")
    print(f"5 MB track streamed by the track server, whole body in the page: {s:.1f} ms (median of {a.runs})")
    print(f"reference, cat of the same file: {c:.1f} ms")
    print(f"ratios: {t / c:.1f} (read_hymn_audio), {s / c:.1f} (track server)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["startup", "transfer"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare")
    parser.add_argument("--site")
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    bench_startup(a) if a.what == "startup" else bench_transfer(a)


if __name__ == "__main__":
    main()
