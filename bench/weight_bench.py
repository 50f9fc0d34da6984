#!/usr/bin/env python3
"""Weight of the idle desktop program on the finder: 15 s after start, the total PSS of the
program and its engine processes, and the CPU they burn over the next 5 s, against a bare
WebKitGTK view of the same site served from a local HTTP server. Run under
`xvfb-run -a dbus-run-session` by bench/idle_weight.sh. Each program is measured alone."""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
from harness import Home, descendants, static_server  # noqa: E402

SETTLE_S = 15
WINDOW_S = 5


def _proc_sum(pids, name, value):
    """The sum over processes of `value(text)` of their /proc/<pid>/<name>; gone ones count 0."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/{name}") as f:
                total += value(f.read())
        except OSError:
            pass
    return total


def cpu_ticks(pids):
    def ticks(stat):
        fields = stat.rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    return _proc_sum(pids, "stat", ticks)


def pss_kib(pids):
    return _proc_sum(pids, "smaps_rollup",
                     lambda text: sum(int(line.split()[1]) for line in text.splitlines() if line.startswith("Pss:")))


def measure(argv):
    home = Home(prefix="cantorio-weight-")
    proc = subprocess.Popen(argv, env=home.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        home.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--site", required=True)
    a = parser.parse_args()

    site = static_server(a.site)
    try:
        mem, cpu = measure([a.program])
        bare_mem, bare_cpu = measure([a.bare, f"{site.url}/online/"])
    finally:
        site.stop()
    print(f"idle on the finder, {SETTLE_S} s after start: PSS {mem:.0f} MB, "
          f"CPU {cpu:.1f} % of a core over {WINDOW_S} s")
    print(f"reference, bare WebKitGTK view of the same site: PSS {bare_mem:.0f} MB, CPU {bare_cpu:.1f} %")
    print(f"ratio (memory): {mem / bare_mem:.2f}")


if __name__ == "__main__":
    main()
