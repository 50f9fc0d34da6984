#!/usr/bin/env python3
"""Weight of the idle desktop program on the finder: 15 s after start, the total PSS of the
program and its engine processes, and the CPU they burn over the next 5 s, against a bare
WebKitGTK view of the same site served from a local HTTP server. Run under
`xvfb-run -a dbus-run-session` by bench/idle_weight.sh. Each program is measured alone."""

import argparse
import functools
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time

SETTLE_S = 15
WINDOW_S = 5


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            pass
    return total


def measure(argv):
    home = tempfile.mkdtemp(prefix="cantorio-weight-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache")
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE_S)
        pids = descendants(proc.pid)
        before = cpu_ticks(pids)
        time.sleep(WINDOW_S)
        cpu = 100.0 * (cpu_ticks(pids) - before) / os.sysconf("SC_CLK_TCK") / WINDOW_S
        return pss_kib(descendants(proc.pid)) / 1024.0, cpu
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--site", required=True)
    a = parser.parse_args()

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=a.site))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    try:
        mem, cpu = measure([a.program])
        bare_mem, bare_cpu = measure([a.bare, f"http://127.0.0.1:{httpd.server_address[1]}/online/"])
    finally:
        httpd.shutdown()
    print(f"idle on the finder, {SETTLE_S} s after start: PSS {mem:.0f} MB, CPU {cpu:.1f} % of a core over {WINDOW_S} s")
    print(f"reference, bare WebKitGTK view of the same site: PSS {bare_mem:.0f} MB, CPU {bare_cpu:.1f} %")
    print(f"ratio (memory): {mem / bare_mem:.2f}")


if __name__ == "__main__":
    main()
