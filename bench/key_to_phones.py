#!/usr/bin/env python3
"""The presenter's key to the last phone, in the real desktop program (automation build of
the same sources) under a virtual screen: an order of service presented by hand and
projected (the audience window on the operator's own monitor), sharing on, PHONES
simulated phones following on loopback (the network-share benchmark's swarm). The timer
(cantorio-bench-key-to-phones) presses Right and Left in the operator's window with XTest
and times each press to the last phone holding the new state and to the projector's first
changed pixel. Printed beside the key-to-projector time of the same run and the peer's
7.4 ms for 100 phones (OpenLP 3.0.2, measured on a 15-core machine; not run here)."""

import argparse
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
from harness import FINDER_MOUNTED, OPEN_SERVICE, Home, Program, closed_base, wait_until  # noqa: E402

PEER_MS = 7.4
HYMN = 97
AUDIENCE_TITLE = "Cantorio Velmarista — Proyección"


def window_of(title, pid=None):
    args = ["xdotool", "search", "--all", "--onlyvisible", "--name", f"^{re.escape(title)}$"]
    if pid:
        args[3:3] = ["--pid", str(pid)]
    out = subprocess.run(args, capture_output=True, text=True, timeout=10)
    return out.stdout.split()[0] if out.returncode == 0 and out.stdout.split() else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--timer", required=True)
    parser.add_argument("--phones", type=int, default=100)
    parser.add_argument("--presses", type=int, default=40)
    a = parser.parse_args()

    home = Home(prefix="cantorio-bench-keys-")
    service = {"id": "culto-teclas", "title": "Culto", "date": "", "updatedAt": 1, "items": [
        {"key": "a", "number": HYMN, "mode": "cantado", "stanzas": None, "note": ""},
    ]}
    p = Program(home, a.program)
    try:
        s = p.s
        main_handle = s.window_handle()
        s.wait_for(FINDER_MOUNTED, 60)
        s.execute(OPEN_SERVICE, service, closed_base(), f"culto={service['id']}&mano=1")
        s.wait_for("return document.querySelector('[data-testid=service-present]')", 30)
        status = p.invoke("network_share_set_enabled", {"enabled": True})
        if status[0] != "ok" or not status[1].get("port"):
            print(f"key_to_phones: sharing did not start: {status}")
            return
        port = status[1]["port"]
        # One monitor here: the audience window on the operator's own, as if chosen in the menu.
        monitors = p.invoke("plugin:projection|status")[1]["monitors"]
        own = next(m for m in monitors if m.get("operator")) if monitors else None
        if own:
            s.execute("localStorage.setItem('cantorio-proyector', JSON.stringify(arguments[0]))",
                      {"model": own["model"], "connector": own["connector"]})
        s.click(s.find('[aria-label="Proyectar en otra pantalla"]'))
        audience = wait_until(lambda: [h for h in s.window_handles() if h != main_handle], 60, "the audience window")[0]
        s.switch_to(audience)
        s.wait_for("return document.querySelector('[data-testid=title-card]')"
                   " && document.fonts.status === 'loaded'", 60)
        s.switch_to(main_handle)
        [pid] = p.pids()
        operator = harness.main_window(pid)
        projector = wait_until(lambda: window_of(AUDIENCE_TITLE), 30, "the audience window on the X server")
        # The first seconds of the pages (code, fonts) are past.
        time.sleep(2)
        out = subprocess.run([a.timer, "--port", str(port), "--operator", operator, "--projector", projector,
                              "--phones", str(a.phones), "--presses", str(a.presses)],
                             capture_output=True, text=True, timeout=600)
        sys.stderr.write(out.stderr)
        result = None
        for line in out.stdout.splitlines():
            if line.startswith("result "):
                result = dict(kv.split("=") for kv in line.split()[1:])
            elif os.environ.get("VERBOSE") or line.startswith("phones"):
                print(line)
        if not result or int(result["presses"]) == 0:
            print(f"key_to_phones: no press timed ({out.returncode})\n{out.stdout[-2000:]}")
            return
        last = float(result["last_phone_ms"])
        proj = float(result["projector_ms"])
        print(f"key to the last of {a.phones} phones (median of {result['presses']} presses, "
              f"{result['missed']} missed): {last:.2f} ms (first phone {float(result['first_phone_ms']):.2f} ms)")
        print(f"key to the projector's first changed pixel, same run: {proj:.2f} ms; "
              f"last phone / projector: {last / proj:.2f}")
        print(f"peer (OpenLP 3.0.2, 100 phones, measured on a 15-core machine): {PEER_MS} ms; "
              f"ours / peer: {last / PEER_MS:.2f}")
    finally:
        p.stop()
        home.cleanup()


if __name__ == "__main__":
    main()
