#!/usr/bin/env python3
"""End-to-end test of sharing on the church's network in the real desktop program
(WebKitGTK): the operator plays a hymn from the offline library, opens "Compartir en la
red" from the presenter, switches sharing on and reads the phones connected; a phone of
the congregation (Chromium, tests/e2e/sala_phone.mjs) opens /sala on the program's network
server and shows the presenter's title card, then its screen with the same lit word, while
the panel counts it. The phone reaches the program over loopback, and (as root, where the
kernel has network namespaces and veth) from a network namespace of the test's own, as a
phone on the church's Wi-Fi does. The live stream's overlay (Chromium at 1920×1080, as a
streaming program's browser source, tests/e2e/overlay_source.mjs) follows the presenter on
the overlay's loopback address with sharing off, refuses all else there, and follows it
from the network namespace on the network's address once sharing is on.

Run under `xvfb-run -a dbus-run-session`, with the same arguments as test_desktop.py."""

import json
import os
import shutil
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import FINDER_MOUNTED, OPEN_PRESENTER, Program, closed_base, eq, wait_until  # noqa: E402

HYMN = 538
RECORD = harness.hymn_record(HYMN)
RECORDINGS = None  # the sample recording of the hymn, made once per run

# Pauses the presenter at a moment and calls back once the screen has drawn it.
PAUSE_AT = """
const [t, done] = arguments;
const a = document.querySelector('[data-testid=audio]');
if (!a.paused) document.querySelector('[data-testid=btn-play]').click();
a.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), {once: true});
a.currentTime = t;
"""

# The presenter's title card, screen and lit word, read as the phone reads its own.
PRESENTER_SEEN = """
const text = (el) => (el ? el.textContent.replace(/\\s+/g, ' ').trim() : null);
const card = document.querySelector('[data-testid=title-card]');
const words = [...document.querySelectorAll('.lyric-word')];
return {
  title: card ? card.innerText.replace(/\\s+/g, ' ').trim() : null,
  words: words.map(text),
  current: text(words.find((w) => w.getAttribute('aria-current') === 'true')),
};
"""

CONNECTED_TEXT = "return (document.querySelector('[data-testid=share-connected]')?.textContent ?? '').trim()"


class Phone:
    """The congregation's phone: a Chromium page at `url`, asked what it shows."""

    def __init__(self, url, prefix=(), page="sala_phone.mjs"):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), page)
        self.proc = subprocess.Popen([*prefix, harness.node(), script, url], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        eq(self.read(), {"ready": True}, "the phone's page is up")

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError(f"the phone ended ({self.proc.wait(5)})")
        return json.loads(line)

    def seen(self):
        self.proc.stdin.write("seen\n")
        return self.read()

    def wait_for(self, check, what, timeout=20):
        last = {}

        def matches():
            last["seen"] = self.seen()
            return check(last["seen"])

        try:
            wait_until(matches, timeout, what)
        except Exception as e:
            raise AssertionError(f"{what}: the phone shows {last.get('seen')}") from e
        return last["seen"]

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class PhoneNetwork:
    """A network namespace of the test's own for the phone, joined to this machine by a veth
    pair: the program is reached at HOST, the phone has PHONE. The addresses are of the
    benchmarking range, which no real network uses."""

    HOST, PHONE = "198.18.231.1", "198.18.231.2"

    def __init__(self):
        tag = uuid.uuid4().hex[:6]
        self.name, self.host_end, phone_end = f"cv-phone-{tag}", f"cvh{tag}", f"cvp{tag}"
        steps = [
            ["ip", "netns", "add", self.name],
            ["ip", "link", "add", self.host_end, "type", "veth", "peer", "name", phone_end],
            ["ip", "link", "set", phone_end, "netns", self.name],
            ["ip", "addr", "add", f"{self.HOST}/30", "dev", self.host_end],
            ["ip", "link", "set", self.host_end, "up"],
            ["ip", "-n", self.name, "addr", "add", f"{self.PHONE}/30", "dev", phone_end],
            ["ip", "-n", self.name, "link", "set", phone_end, "up"],
            ["ip", "-n", self.name, "link", "set", "lo", "up"],
        ]
        try:
            for step in steps:
                subprocess.run(step, check=True, capture_output=True, text=True)
        except (OSError, subprocess.CalledProcessError) as e:
            self.close()
            raise harness.Skipped(f"no network namespace with veth here: {getattr(e, 'stderr', '') or e}".strip())

    def prefix(self):
        """What runs a command inside the phone's namespace."""
        return ["ip", "netns", "exec", self.name]

    def close(self):
        subprocess.run(["ip", "link", "del", self.host_end], capture_output=True)
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)


def install_library(home):
    folder = os.path.join(home.library, "cantado")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(RECORDINGS, "cantado", RECORD["mp3Filename"]), folder)


def test_a_phone_follows_the_desktop_presenter_once_sharing_is_on(home):
    follow_with_a_phone(home, lambda port: Phone(f"http://127.0.0.1:{port}/sala"))


def test_a_phone_on_a_network_of_its_own_follows_the_presenter(home):
    """The phone in its own network namespace: it reaches the program only at the address
    the program's machine has on that network, as on a church's Wi-Fi."""
    if os.geteuid() != 0:
        raise harness.Skipped("network namespaces need root")
    net = PhoneNetwork()
    try:
        follow_with_a_phone(home, lambda port: Phone(f"http://{net.HOST}:{port}/sala", net.prefix()),
                            lambda port: check_refusals_from(net, port))
    finally:
        net.close()


# One request from inside a namespace, by Python's own client: prints the status code.
ASK = """
import http.client, sys
host, port, method, path, headers = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
c = http.client.HTTPConnection(host, port, timeout=10)
c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
for h in headers:
    name, value = h.split(": ", 1)
    c.putheader(name, value)
c.endheaders()
print(c.getresponse().status)
"""


def check_refusals_from(net, port):
    """What no page of the program sends is refused from the phone's network too: a foreign
    page's socket, another host's name, the bridge's address."""
    here = f"{net.HOST}:{port}"
    upgrade = ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13",
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="]
    for what, method, path, headers, status in [
        ("the page", "GET", "/sala", [f"Host: {here}"], 200),
        ("a foreign page's socket", "GET", "/__cantorio__/red",
         [f"Host: {here}", "Origin: http://evil.example", *upgrade], 403),
        ("another host's name", "GET", "/sala", [f"Host: evil.example:{port}"], 421),
        ("the bridge", "POST", "/__cantorio__/invoke", [f"Host: {here}", "Content-Length: 0"], 405),
    ]:
        out = subprocess.run([*net.prefix(), "python3", "-c", ASK, net.HOST, str(port), method, path, *headers],
                             capture_output=True, text=True, timeout=30)
        eq(out.stdout.strip(), str(status), f"{what} from the phone's network ({out.stderr.strip()[-200:]})")


def ask(host, port, method, path, headers, prefix=()):
    """The status code of one request, from the namespace `prefix` runs in (none: here)."""
    out = subprocess.run([*prefix, "python3", "-c", ASK, host, str(port), method, path, *headers],
                         capture_output=True, text=True, timeout=30)
    return out.stdout.strip() or out.stderr.strip()[-200:]


OVERLAY_SOURCE = "overlay_source.mjs"


def overlay_follows(p, source):
    """The overlay shows the presenter's title card paused at 1 s, then its words and lit word at 7 s."""
    p.s.execute_async(PAUSE_AT, 1)
    presenter = p.s.execute(PRESENTER_SEEN)
    source.wait_for(lambda s: s["content"] == "title" and s["title"] == presenter["title"] and not s["fading"],
                    "the overlay shows the title card")
    p.s.execute_async(PAUSE_AT, 7)
    presenter = p.s.execute(PRESENTER_SEEN)
    if not presenter["current"]:
        raise AssertionError(f"the presenter lights no word at 7 s: {presenter}")
    source.wait_for(lambda s: s["current"] == presenter["current"] and s["words"] == presenter["words"],
                    "the overlay lights the presenter's word")


def test_the_overlay_follows_the_presenter_on_this_computer_and_on_the_network(home):
    install_library(home)
    with Program(home) as p:
        p.s.wait_for(FINDER_MOUNTED)
        p.s.execute(OPEN_PRESENTER, closed_base(), RECORD["id"])
        p.s.wait_for("const a = document.querySelector('[data-testid=audio]');"
                     "return a && !a.paused && a.currentTime > 0.5", 60)
        status = p.invoke("network_share_status")[1]
        eq(status["enabled"], False, "sharing is off")
        port = status["overlay"]["port"]
        if not port:
            raise AssertionError(f"no overlay port: {status}")

        # This computer's address, sharing off: the overlay follows; nothing else is served there.
        source = Phone(f"http://127.0.0.1:{port}/transmision", page=OVERLAY_SOURCE)
        try:
            overlay_follows(p, source)
        finally:
            source.close()

        # The panel in the program's own engine: this address, and the preview lighting the presenter's word.
        open_menu_item(p.s, "Transmisión en vivo")
        p.s.wait_for("return !!document.querySelector('[data-testid=overlay-panel]')")
        shown = p.s.wait_for("return document.querySelector('[data-testid=overlay-address]')"
                             "?.textContent.trim() || null", 20)
        eq(shown, f"http://127.0.0.1:{port}/transmision", "the address the panel shows")
        presenter = p.s.execute(PRESENTER_SEEN)
        p.s.wait_for("return document.querySelector('[data-testid=overlay-preview] .overlay-word.is-lit')"
                     f"?.textContent === {json.dumps(presenter['current'])}", 20)
        here = f"127.0.0.1:{port}"
        upgrade = ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13",
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="]
        for what, method, path, headers, expected in [
            ("the overlay", "GET", "/transmision", [f"Host: {here}"], "200"),
            ("the congregation's page", "GET", "/sala", [f"Host: {here}"], "404"),
            ("the catalogue", "GET", "/data/himnos.json", [f"Host: {here}"], "404"),
            ("the bridge", "POST", "/__cantorio__/invoke", [f"Host: {here}", "Content-Length: 0"], "405"),
            ("a foreign page's socket", "GET", "/__cantorio__/red",
             [f"Host: {here}", "Origin: http://evil.example", *upgrade], "403"),
            ("another host's name", "GET", "/transmision", [f"Host: evil.example:{port}"], "421"),
        ]:
            eq(ask("127.0.0.1", port, method, path, headers), expected, f"{what} on the overlay's address")

        # Sharing on: the network's address, from a network of the test's own.
        if os.geteuid() != 0:
            print("  the overlay from the network: skipped, network namespaces need root", flush=True)
            return
        try:
            net = PhoneNetwork()
        except harness.Skipped as why:
            print(f"  the overlay from the network: skipped, {why}", flush=True)
            return
        try:
            shared = p.invoke("network_share_set_enabled", {"enabled": True})[1]
            lan = shared["port"]
            eq(ask(net.HOST, lan, "GET", "/transmision", [f"Host: {net.HOST}:{lan}"], net.prefix()), "200",
               "the overlay from the network")
            eq(ask(net.HOST, lan, "GET", "/transmision", [f"Host: evil.example:{lan}"], net.prefix()), "421",
               "another host's name from the network")
            refused = ask(net.HOST, port, "GET", "/transmision", [f"Host: {net.HOST}:{port}"], net.prefix())
            if refused == "200":
                raise AssertionError("the overlay's loopback server answers the network")
            source = Phone(f"http://{net.HOST}:{lan}/transmision", net.prefix(), page=OVERLAY_SOURCE)
            try:
                overlay_follows(p, source)
            finally:
                source.close()
            print("  the overlay from the network: followed", flush=True)
        finally:
            net.close()


def open_menu_item(s, name):
    """`name` chosen in the menu after the last button of the finder's bar or of the
    presenter's control bar."""
    s.click(s.find("[data-testid=door-menu]"))
    item = s.wait_for("return [...document.querySelectorAll('[role=menuitem]')]"
                      f".find((e) => e.textContent.trim().startsWith({json.dumps(name)})) || null", 10)
    s.click(next(iter(item.values())))


def open_share_panel(s):
    """"Compartir en la red" chosen in the menu."""
    open_menu_item(s, "Compartir en la red")


def follow_with_a_phone(home, phone_at, also=None):
    """Sharing switched on in the presenter's panel; the phone made by `phone_at(port)`
    shows the title card, then the same lit word, while the panel counts it; then `also(port)`
    while sharing is still on."""
    install_library(home)
    with Program(home) as p:
        p.s.wait_for(FINDER_MOUNTED)
        # The library's track plays from the program; the audio server is out of reach.
        p.s.execute(OPEN_PRESENTER, closed_base(), RECORD["id"])
        p.s.wait_for("const a = document.querySelector('[data-testid=audio]');"
                     "return a && !a.paused && a.currentTime > 0.5", 60)

        eq(p.invoke("network_share_status")[1]["enabled"], False, "off by default")
        open_share_panel(p.s)
        p.s.wait_for("return !!document.querySelector('[data-testid=network-share-panel]')")
        # A click while the panel still grows into place lands where the switch is not yet.
        p.s.wait_for("return document.getAnimations().every((a) => a.playState !== 'running')")
        p.s.click(p.s.find("[data-testid=share-switch]"))
        p.s.wait_for(f"{CONNECTED_TEXT} === '0 teléfonos conectados'", 20)
        status = p.invoke("network_share_status")[1]
        eq(status["enabled"], True, "on")
        port = status["port"]
        for a in status["addresses"]:
            eq(a["url"], f"http://{a['address']}:{port}/sala", "the address shown")

        # Paused on the title card, then the phone connects and gets the snapshot.
        p.s.execute_async(PAUSE_AT, 1)
        presenter = p.s.execute(PRESENTER_SEEN)
        eq(presenter["title"], f"{HYMN} {RECORD['title']}", "the presenter's title card")
        phone = phone_at(port)
        try:
            p.s.wait_for(f"{CONNECTED_TEXT} === '1 teléfono conectado'", 20)
            phone.wait_for(lambda s: s["title"] == presenter["title"], "the phone shows the title card")

            # A change: the first words are sung from 6 s; the phone lights the presenter's word.
            p.s.execute_async(PAUSE_AT, 7)
            presenter = p.s.execute(PRESENTER_SEEN)
            if not presenter["current"]:
                raise AssertionError(f"the presenter lights no word at 7 s: {presenter}")
            seen = phone.wait_for(lambda s: s["current"] == presenter["current"] and s["words"] == presenter["words"],
                                  "the phone lights the presenter's word")
            eq(seen["screen"], "hymn", "the phone's screen")
        finally:
            phone.close()
        p.s.wait_for(f"{CONNECTED_TEXT} === '0 teléfonos conectados'", 20)
        if also:
            also(port)


def test_a_settings_file_that_is_no_regular_file(home):
    """A pipe in the settings file's place does not hold up the start; a folder there lets the
    operator share in this run, and the panel says the setting could not be kept."""
    folder = os.path.join(home.data, harness.IDENTIFIER)
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "network-share.json")
    os.mkfifo(settings)
    with Program(home) as p:
        p.s.wait_for(FINDER_MOUNTED)
        eq(p.invoke("network_share_status")[1]["enabled"], False, "the defaults, with a pipe in place")
    os.remove(settings)
    os.mkdir(settings)
    with Program(home) as p:
        p.s.wait_for(FINDER_MOUNTED)
        open_share_panel(p.s)
        p.s.wait_for("return !!document.querySelector('[data-testid=network-share-panel]')")
        p.s.wait_for("return document.getAnimations().every((a) => a.playState !== 'running')")
        p.s.click(p.s.find("[data-testid=share-switch]"))
        p.s.wait_for("return (document.querySelector('[data-testid=share-failure]')?.textContent ?? '')"
                     ".includes('No se pudieron guardar los ajustes de la red')", 20)
        eq(p.invoke("network_share_status")[1]["enabled"], True, "shared in this run")


def main():
    global RECORDINGS
    RECORDINGS = harness.make_recordings([HYMN], ["cantado"])
    try:
        return harness.run_suite(globals())
    finally:
        shutil.rmtree(RECORDINGS, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
