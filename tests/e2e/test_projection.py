#!/usr/bin/env python3
"""End-to-end tests of the projection in the real desktop program, on two monitors that the
test plugs and unplugs: Xorg with the dummy video driver, started here on a free display
(Xvfb offers one monitor only), with two RandR outputs side by side, DUMMY0 for the
operator and DUMMY1 for the projector. The audience window must open full screen on the
projector and show, also in a screenshot of that monitor, what the presenter shows while
a synthesised recording plays (22.05 kHz mono and 44.1 kHz stereo); black out with B;
show the neutral screen when the operator leaves the presenter; close when its monitor
goes and come back with it; and end with the program. The projector stays listed when the
outputs are switched on by one xrandr call; on the operator's own monitor the window is an
ordinary one that Escape or a double click closes. A clicker's keys sent to the audience
window move the operator's order of service.

Run as root under `dbus-run-session`: `test_projection.py --program build/cantorio-automation`."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sound  # noqa: E402
from harness import (FINDER_MOUNTED, OPEN_PRESENTER, OPEN_SERVICE, AudioServer, Program,  # noqa: E402
                     close_like_the_user, eq, has_ended, screenshot_path, stop_process, wait_until)

SKIP = 77
# A short hymn of three screens (recorded mono, 22.05 kHz) and the hymn chosen next (stereo, 44.1 kHz).
HYMN = 97
NEXT = 538
TITLE = "Cantorio Velmarista — Proyección"
MODE = "cantorio1080"
MODELINE = ["173.00", "1920", "2048", "2248", "2576", "1080", "1083", "1088", "1120", "-hsync", "+vsync"]
PROJECTOR = (1920, 0, 1920, 1080)  # x, y, width, height
# On the operator's own monitor (DUMMY0): an ordinary window of half its size, centred.
OWN_SCREEN = (480, 270, 960, 540)
# How far the audience may trail or lead the operator's recording in a sample taken while
# it plays: on a busy two-core machine either window's frames are now and then several
# hundred milliseconds late (measured). At rest (paused at sampled times) they must match
# exactly.
TOLERANCE_S = 1.0
RECORDINGS = None

XORG_CONF = """
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
"""

# What a window shows: the audience's screen kind, the title screen, the lyric lines, the
# sung word (cue id and text) and, in the operator window, the recording's time.
VIEW = """
const current = document.querySelector('.lyric-word.is-current');
const audio = document.querySelector('[data-testid=audio]');
const rect = (el) => {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return [r.left, r.top, r.width, r.height];
};
const text = (el) => el.textContent.replace(/\\s+/g, ' ').trim();
return {
  screen: document.querySelector('[data-testid=audience]')?.dataset.screen ?? null,
  title: document.querySelector('[data-testid=title-card]')?.textContent.replace(/\\s+/g, ' ').trim() ?? null,
  lines: [...document.querySelectorAll('[data-testid=lyric-line]')].map(text),
  word: current ? {id: Number(current.dataset.wordId), text: current.textContent} : null,
  wordRect: rect(current),
  blockRect: rect(document.querySelector('[data-testid=lyric-block]')),
  t: audio ? audio.currentTime : null,
  paused: audio ? audio.paused : null,
};
"""

# Pauses the operator's recording (if it plays) and seeks it; done after two frames.
PAUSE_AND_SEEK = """
const [t, done] = arguments;
const a = document.querySelector('[data-testid=audio]');
if (!a.paused) document.querySelector('[data-testid=btn-play]').click();
a.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), {once: true});
a.currentTime = t;
"""


class TwoMonitors:
    """An Xorg server with the dummy driver on a free display, two 1920×1080 outputs side by side.

    `at_once`: both outputs switched on by one xrandr call, as display-settings tools apply a
    whole layout. The server then lights DUMMY1 but, having probed it in that request before
    its mode was set, reads it "disconnected" until something probes again (nothing here does:
    xrandr only with --current)."""

    def __init__(self, at_once=False):
        self.dir = tempfile.mkdtemp(prefix="cantorio-xorg-")
        conf = os.path.join(self.dir, "xorg.conf")
        with open(conf, "w") as f:
            f.write(XORG_CONF)
        n = next(n for n in range(70, 200)
                 if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"))
        self.display = f":{n}"
        self.proc = subprocess.Popen(
            ["Xorg", self.display, "-noreset", "-nolisten", "tcp", "-config", conf,
             "-logfile", os.path.join(self.dir, "Xorg.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.proc.poll() is None and subprocess.run(
                ["xrandr", "-display", self.display], capture_output=True).returncode == 0, 30, "Xorg to start")
            self.xrandr("--newmode", MODE, *MODELINE)
            for output in ("DUMMY0", "DUMMY1"):
                self.xrandr("--addmode", output, MODE)
            if at_once:
                self.xrandr("--output", "DUMMY0", "--mode", MODE, "--pos", "0x0", "--primary",
                            "--output", "DUMMY1", "--mode", MODE, "--pos", "1920x0")
                wait_until(lambda: self.current("DUMMY1")[1] == "1920x1080+1920+0", 10, "the projector to be lit")
            else:
                self.xrandr("--output", "DUMMY0", "--mode", MODE, "--pos", "0x0", "--primary")
                self.plug()
        except Exception:
            self.stop()
            raise

    def xrandr(self, *args):
        subprocess.run(["xrandr", "-display", self.display, *args], check=True, capture_output=True)

    def monitor_count(self):
        # Also a probe of the outputs' connections, as plain xrandr is.
        out = subprocess.run(["xrandr", "-display", self.display, "--listmonitors"], capture_output=True, text=True)
        m = re.match(r"Monitors: (\d+)", out.stdout)
        return int(m.group(1)) if m else 0

    def plug(self):
        self.xrandr("--output", "DUMMY1", "--mode", MODE, "--pos", "1920x0")
        wait_until(lambda: self.monitor_count() == 2, 10, "the projector to be plugged in")

    def unplug(self):
        self.xrandr("--output", "DUMMY1", "--off")
        wait_until(lambda: self.monitor_count() == 1, 10, "the projector to be unplugged")

    def current(self, output):
        """The output's connection as the server last probed it, and where it is lit (no new probe)."""
        out = subprocess.run(["xrandr", "-display", self.display, "--current"], capture_output=True, text=True)
        m = re.search(rf"^{output} (\w+)(?: primary)?(?: (\S+\+\d+\+\d+))?", out.stdout, re.M)
        return (m.group(1), m.group(2)) if m else (None, None)

    def window_ids(self, title):
        out = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"], env=self.env(),
                             capture_output=True, text=True)
        return [int(w) for w in out.stdout.split()]

    def wm_state(self, window):
        out = subprocess.run(["xprop", "-display", self.display, "-id", str(window), "_NET_WM_STATE"],
                             capture_output=True, text=True)
        return out.stdout.strip()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env(), check=True, capture_output=True)

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def windows(self, title):
        """(x, y, width, height) of every window with that title, from the X server itself."""
        out = subprocess.run(["xwininfo", "-display", self.display, "-root", "-tree"], capture_output=True, text=True)
        found = []
        for line in out.stdout.splitlines():
            m = re.search(r'"(.*?)": \(.*?\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if m and m.group(1) == title:
                found.append((int(m.group(4)), int(m.group(5)), int(m.group(2)), int(m.group(3))))
        return found

    def grab(self, rect, png=None):
        """The screen's pixels in `rect` (x, y, width, height) as RGB bytes; also saved as PNG when asked."""
        x, y, w, h = (int(round(v)) for v in rect)
        out = subprocess.run(["import", "-display", self.display, "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                              "+repage", "-depth", "8", "rgb:-"], check=True, capture_output=True)
        if png:
            write_png(png, out.stdout, w, h)
        return out.stdout

    def stop(self):
        stop_process(self.proc)
        shutil.rmtree(self.dir, ignore_errors=True)


X = None


def write_png(path, rgb, width, height):
    """RGB bytes as a PNG file, for a person to look at."""
    rows = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def pixels(rgb, step=1):
    for i in range(0, len(rgb) - 2, 3 * step):
        yield rgb[i], rgb[i + 1], rgb[i + 2]


def is_highlight(r, g, b):
    """The sung word's background: the palette's cyan-300."""
    return r < 140 and g > 215 and b > 235


def highlight_box(rgb, width):
    """Bounding box (x0, y0, x1, y1) of the highlight's pixels in a grab, or None."""
    box = None
    for i, (r, g, b) in enumerate(pixels(rgb)):
        if is_highlight(r, g, b):
            x, y = i % width, i // width
            box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return box


def bright_share(rgb):
    """Share of pixels drawn in the dark theme's text colour (light grey, not the highlight)."""
    total = bright = 0
    for r, g, b in pixels(rgb, 4):
        total += 1
        if r > 180 and g > 180 and b > 180:
            bright += 1
    return bright / max(total, 1)


def cue_ids(number):
    """(cue id, start) of a hymn's lyric file."""
    return [(cid, start) for cid, start, _ in harness.read_cues(number)]


def cue_at(number, t):
    started = [cid for cid, start in cue_ids(number) if start <= t]
    return started[-1] if started else -1


def make_recordings():
    """Sung recordings of both hymns; the second re-encoded as 44.1 kHz stereo."""
    out = harness.make_recordings([HYMN, NEXT], ["cantado"], prefix="cantorio-e2e-projection-")
    mp3 = os.path.join(out, "cantado", harness.hymn_record(NEXT)["mp3Filename"])
    wav = os.path.join(out, "stereo.wav")
    subprocess.run(["sox", mp3, "-r", "44100", "-c", "2", wav], check=True)
    subprocess.run(["lame", "--quiet", "-m", "j", "-b", "128", wav, mp3], check=True)
    os.remove(wav)
    return out


class Session:
    """The program with the presenter open on a hymn, and the audience window when projecting."""

    def __init__(self, home, server):
        # The windows of a program that has just ended may still be going away.
        wait_until(lambda: not X.windows(TITLE), 30, "the previous audience window to go")
        self.p = Program(home)
        self.server = server
        self.main = self.p.s.window_handle()
        self.audience = None

    def on(self, handle):
        self.p.s.switch_to(handle)
        return self.p.s

    def open_hymn(self, number, loop=False):
        s = self.on(self.main)
        s.wait_for(FINDER_MOUNTED, 60)
        s.execute(OPEN_PRESENTER, self.server.url, number)
        s.wait_for("const a = document.querySelector('[data-testid=audio]');"
                   " return a && !a.paused && a.currentTime > 0.2", 60)
        if loop:
            s.execute("document.querySelector('[data-testid=btn-loop]').click()")

    def project(self):
        s = self.on(self.main)
        s.click(s.find('[aria-label="Proyectar en otra pantalla"]'))
        return self.wait_audience()

    def wait_audience(self):
        s = self.p.s
        handles = wait_until(lambda: [h for h in s.window_handles() if h != self.main], 60, "the audience window")
        self.audience = handles[0]
        self.on(self.audience).wait_for(
            "return location.href === 'app://localhost/proyeccion' && document.querySelector('[data-testid=audience]')"
            " && document.readyState === 'complete'", 60)
        return self.audience

    def settle(self):
        """Waits for the audience to present the hymn, then a moment: the page's first
        seconds (its code, fonts and catalogue served by the program) hold both windows'
        frames back now and then on a busy machine."""
        self.on(self.audience).wait_for(
            "return document.fonts.status === 'loaded'"
            " && document.querySelector('[data-testid=audience]').dataset.screen === 'hymn'", 30)
        time.sleep(2)

    def view(self, handle):
        return self.on(handle).execute(VIEW)

    def at_rest(self, at, png=None):
        """Pauses the operator at `at` seconds: the audience must show exactly its screen and
        its lit word, also in the projector's pixels when `png` names a screenshot."""
        self.on(self.main).execute_async(PAUSE_AND_SEEK, at)
        operator = self.view(self.main)
        self.on(self.audience).wait_for(
            "const [lines, word, title] = arguments;"
            "const v = [...document.querySelectorAll('[data-testid=lyric-line]')]"
            "  .map((p) => p.textContent.replace(/\\s+/g, ' ').trim());"
            "const w = document.querySelector('.lyric-word.is-current');"
            "const c = document.querySelector('[data-testid=title-card]');"
            "return JSON.stringify(v) === JSON.stringify(lines) && (w ? Number(w.dataset.wordId) : null) === word"
            " && (c ? c.textContent.replace(/\\s+/g, ' ').trim() : null) === title",
            10, operator["lines"], operator["word"] and operator["word"]["id"], operator["title"])
        shown = self.view(self.audience)
        eq((shown["lines"], shown["word"], shown["title"]), (operator["lines"], operator["word"], operator["title"]),
           f"the audience at {at} s")
        if png and shown["word"]:
            check_pixels(shown, png)
        return shown

    def follow(self, number, seconds):
        """Samples the two windows while the recording plays: the audience's sung word is
        one sung within the tolerance of the operator's time, and it moves on by itself."""
        words, deadline = [], time.time() + seconds
        while time.time() < deadline:
            before = self.view(self.main)
            shown = self.view(self.audience)
            after = self.view(self.main)
            if not shown["word"]:
                continue
            low = cue_at(number, before["t"] - TOLERANCE_S)
            high = cue_at(number, after["t"] + TOLERANCE_S)
            if not low <= shown["word"]["id"] <= high:
                raise AssertionError(f"sung word {shown['word']} at {before['t']:.2f}–{after['t']:.2f} s")
            if not words or words[-1] != shown["word"]["id"]:
                words.append(shown["word"]["id"])
        if len(words) < 4 or words != sorted(words):
            raise AssertionError(f"the audience's words while playing: {words}")

    def click(self, handle, css):
        s = self.on(handle)
        s.click(s.find(css))

    def stop(self):
        self.p.stop()


def check_pixels(shown, png):
    """The projector's pixels: the screen's text drawn in the lyric block, the light on the
    sung word. A frame reaches the screen a moment after the page changed: a few tries."""
    x, y, width, height = (int(round(v)) for v in shown["blockRect"])
    wx, wy, ww, wh = shown["wordRect"]
    deadline = time.time() + 10
    while True:
        screen = X.grab(PROJECTOR, png)
        row = PROJECTOR[2] * 3
        block = b"".join(screen[(y + i) * row + x * 3:(y + i) * row + (x + width) * 3] for i in range(height))
        box = highlight_box(block, width)
        found = "no lit word"
        if bright_share(block) < 0.01:
            found = "no text drawn"
        elif box is not None:
            cx, cy = x + (box[0] + box[2]) / 2, y + (box[1] + box[3]) / 2
            if wx <= cx <= wx + ww and wy <= cy <= wy + wh:
                return
            found = f"the light at {cx, cy}"
        if time.time() > deadline:
            raise AssertionError(f"on the projector: {found}, not on {shown['word']} at {shown['wordRect']}")
        time.sleep(0.3)


def wait_pixels(what, check, png):
    """Grabs the projector until `check(pixels)` holds: a frame reaches the screen a moment after the page changed."""
    deadline = time.time() + 10
    while True:
        rgb = X.grab(PROJECTOR, png)
        if check(rgb):
            return
        if time.time() > deadline:
            raise AssertionError(f"the projector never showed {what}")
        time.sleep(0.3)


def is_logo(r, g, b):
    """The program's logo: its teal."""
    return r < 80 and g > 110 and b > 100 and g > r + 60


def check_projector_window():
    """The audience window covers the projector, once the X server has settled: a projector
    plugged in may first be reported where the main monitor is, and the window follows it."""
    wait_until(lambda: X.windows(TITLE), 30, "the audience window on the X server")
    deadline = time.time() + 10
    while (placed := X.windows(TITLE)) != [PROJECTOR] and time.time() < deadline:
        time.sleep(0.1)
    eq(placed, [PROJECTOR], "the audience window covers the projector")


def projection_status(w):
    """The program's status, asked by the operator's page (the audience's may ask nothing)."""
    w.on(w.main)
    answer = w.p.invoke("plugin:projection|status")
    eq(answer[0], "ok", f"status: {answer}")
    return answer[1]


def connectors(status):
    return sorted(m["connector"] for m in status["monitors"])


# --- tests -----------------------------------------------------------------------------


def test_the_audience_follows_the_presenter_on_the_projector(home):
    server = AudioServer(RECORDINGS)
    w = Session(home, server)
    recorder = harness.SOUND.record()
    try:
        w.open_hymn(HYMN, loop=True)
        # Not projecting: B is no shortcut of the presenter.
        w.on(w.main).press_key("b")
        eq(w.p.s.execute("return document.querySelector('[data-testid=btn-black]')"), None, "no black button yet")

        w.project()
        check_projector_window()
        audience = w.on(w.audience)
        eq(audience.execute("return [innerWidth, innerHeight]"), [1920, 1080], "page size")
        eq(audience.execute("return getComputedStyle(document.querySelector('[data-testid=audience]')).cursor"), "none",
           "no cursor")
        eq(audience.execute("return document.querySelectorAll('audio, video').length"), 0, "the audience plays nothing")
        # Its bridge holds the origin lock and grants this window nothing.
        eq(w.p.invoke("get_audio_status"), ["err", "Command get_audio_status not allowed"], "commands")
        eq(w.p.invoke("plugin:event|listen", {"event": "audio-pack://progress"}),
           ["err", "Command plugin:event|listen not allowed"], "events")
        eq(w.p.invoke("plugin:projection|close"), ["err", "Command plugin:projection|close not found"], "projection")
        # The operator keeps the main window: the preview of this and the next screen.
        w.on(w.main).wait_for("return document.querySelector('[data-testid=projection-preview]')", 10)

        # At sampled times of the mono recording: the title screen, words of each of the
        # three screens (the projector's pixels at two of them), then playing on.
        w.settle()
        sequence = [e["timestamp"] for e in harness.data_file("frontend", "data", "sequences", f"{HYMN}.sequence.json")]
        starts = dict(cue_ids(HYMN))
        w.at_rest(sequence[0] - 1.5)
        rested = time.time()
        samples = [starts[3] + 0.1, starts[10] + 0.2]
        samples += [next(v for v in starts.values() if v > ts + 0.5) + 0.1 for ts in sequence[1:]]
        for i, at in enumerate(samples):
            w.at_rest(at, screenshot_path(f"projection-hymn-{i}.png") if i in (1, len(samples) - 1) else None)
        # Paused at each of them, the projector showing the words: nothing heard.
        sound.check_silent(recorder, rested + sound.BOUND, time.time(), "paused while projecting")
        if harness.ARGS.screenshots:
            w.on(w.main).screenshot(screenshot_path("projection-operator.png"))
        w.click(w.main, "[data-testid=btn-play]")
        w.follow(HYMN, 4)

        # B blacks the projector out, and brings it back.
        w.on(w.main).press_key("b")
        w.on(w.audience).wait_for("return document.querySelector('[data-testid=audience-black]')", 10)
        wait_pixels("black", lambda rgb: not any(max(p) > 16 for p in pixels(rgb, 97)),
                    screenshot_path("projection-black.png"))
        w.on(w.main).press_key("b")
        w.on(w.audience).wait_for(
            "return document.querySelector('[data-testid=audience]').dataset.screen === 'hymn'", 10)

        # Back to the finder: the neutral screen, no words.
        w.click(w.main, "[data-testid=btn-back]")
        w.on(w.audience).wait_for("return document.querySelector('[data-testid=audience-neutral]')", 10)
        wait_pixels("the logo without words",
                    lambda rgb: any(is_logo(*p) for p in pixels(rgb, 7)) and highlight_box(rgb, 1920) is None
                    and bright_share(rgb) < 0.01,
                    screenshot_path("projection-neutral.png"))

        # The next hymn, in stereo at 44.1 kHz, is presented as soon as it opens, and heard
        # as the operator's screen shows it (from the operator's window only: the audience
        # plays nothing).
        sound.watch_element(w.on(w.main), "[data-testid=audio]", "[data-testid=btn-play]")
        opened = time.time()
        w.open_hymn(NEXT)
        first = sound.first_sound_in(os.path.join(RECORDINGS, "cantado", harness.hymn_record(NEXT)["mp3Filename"]))
        sound.check_heard_as_shown(recorder, lambda: sound.clock(w.on(w.main)), first, f"{NEXT} projected",
                                   after=opened)
        w.on(w.audience).wait_for("return document.querySelector('[data-testid=title-card], .lyric-word')", 20)
        starts = dict(cue_ids(NEXT))
        w.on(w.main).wait_for("return document.querySelector('[data-testid=audio]').currentTime > arguments[0]", 30,
                              starts[1])
        w.follow(NEXT, 3)
        w.at_rest(starts[5] + 0.1, screenshot_path("projection-stereo.png"))
    finally:
        recorder.stop()
        w.stop()
        server.stop()


def test_the_audience_window_follows_its_monitor_and_the_program(home):
    server = AudioServer(RECORDINGS)
    w = Session(home, server)
    try:
        w.open_hymn(HYMN, loop=True)
        w.project()
        check_projector_window()
        chosen = w.on(w.main).execute("return JSON.parse(localStorage.getItem('cantorio-proyector'))")
        eq(chosen, {"model": "", "connector": "DUMMY1"}, "the choice remembered by its description")

        # Unplugged: the window closes quietly; the operator sees it waits.
        X.unplug()
        wait_until(lambda: not X.windows(TITLE), 20, "the audience window to close")
        wait_until(lambda: len(w.p.s.window_handles()) == 1, 20, "one web view left")
        w.on(w.main).wait_for("return document.querySelector('[data-testid=preview-waiting]')", 10)
        status = w.p.invoke("plugin:projection|status")[1]
        eq((status["active"], status["shown"], len(status["monitors"])), (True, False, 1), "waiting")

        # Plugged back: the window opens there again and follows the presenter at once.
        X.plug()
        check_projector_window()
        w.wait_audience()
        w.settle()
        w.at_rest(dict(cue_ids(HYMN))[7] + 0.1)
        w.on(w.main).wait_for("return !document.querySelector('[data-testid=preview-waiting]')", 10)

        # "Dejar de proyectar" closes it; projecting again opens it on the remembered monitor.
        w.click(w.main, '[aria-label="Dejar de proyectar"]')
        wait_until(lambda: not X.windows(TITLE), 20, "the audience window to close")
        w.project()
        check_projector_window()
        # Closed from outside (as a window manager would), the projection ends.
        w.on(w.audience).close_window()
        wait_until(lambda: not X.windows(TITLE), 20, "the audience window to close")
        w.on(w.main).wait_for("return document.querySelector('[aria-label=\"Proyectar en otra pantalla\"]')", 10)
        eq(w.p.invoke("plugin:projection|status")[1]["active"], False, "projecting after the window was closed")
        w.project()
        check_projector_window()

        # Closing the main window ends the program, audience window and all.
        pids = w.p.pids()
        eq(len(pids), 1, "one program process")
        # As the window manager does for the close button: the page itself cannot close it.
        close_like_the_user(pids[0])
        wait_until(lambda: has_ended(pids[0]), 20, "the program to end")
        eq(X.windows(TITLE), [], "no audience window left")
    finally:
        w.stop()
        server.stop()


def test_outputs_lit_by_one_call_keep_the_projector(home):
    # The server lists two monitors but reads the projector's output as unplugged (its
    # last probe): the program must go by the monitors the server lights.
    global X
    usual, X = X, TwoMonitors(at_once=True)
    os.environ["DISPLAY"] = X.display
    server = AudioServer(RECORDINGS)
    w = None
    try:
        eq(X.current("DUMMY1"), ("disconnected", "1920x1080+1920+0"), "the projector's output as last probed")
        w = Session(home, server)
        w.open_hymn(HYMN, loop=True)
        eq(connectors(projection_status(w)), ["DUMMY0", "DUMMY1"], "monitors before projecting")
        w.project()
        check_projector_window()
        eq(projection_status(w)["monitor"]["connector"], "DUMMY1", "projecting on")
        # Over a few seconds of full screen: still both monitors, the window still there.
        deadline = time.time() + 4
        while time.time() < deadline:
            status = projection_status(w)
            eq((connectors(status), status["shown"]), (["DUMMY0", "DUMMY1"], True), "while projecting")
            eq(X.windows(TITLE), [PROJECTOR], "the audience window on the projector")
            time.sleep(0.5)
    finally:
        if w:
            w.stop()
        server.stop()
        X.stop()
        X = usual
        os.environ["DISPLAY"] = X.display


def test_projecting_on_the_operators_own_monitor(home):
    server = AudioServer(RECORDINGS)
    w = Session(home, server)
    try:
        w.open_hymn(HYMN, loop=True)
        s = w.on(w.main)
        s.click(s.find("[data-testid=btn-projection-monitor]"))
        item = s.wait_for(
            "const item = [...document.querySelectorAll('[role=menuitemcheckbox]')]"
            "  .find((e) => e.textContent.includes('(esta pantalla)'));"
            "if (!item || !item.getClientRects().length) return null;"
            "item.click();"
            "return item.textContent.replace(/\\s+/g, ' ').trim()", 10)
        # Chosen (clicked above, once the item was shown), with the note beside it.
        if "Ventana normal; Esc o doble clic la cierra" not in item:
            raise AssertionError(f"the operator's monitor in the menu: {item!r}")
        s.wait_for("return localStorage.getItem('cantorio-proyector')?.includes('DUMMY0')", 10)
        # Whether or not a checked item left the menu open, Escape closes it.
        s.press_key("\ue00c")
        s.wait_for("return !document.querySelector('[role=menu]')", 10)

        for end in ("Escape", "double click"):
            w.project()
            wait_until(lambda: X.windows(TITLE), 30, "the audience window on the X server")
            deadline = time.time() + 10
            while (placed := X.windows(TITLE)) != [OWN_SCREEN] and time.time() < deadline:
                time.sleep(0.1)
            eq(placed, [OWN_SCREEN], "an ordinary window, half the operator's monitor, centred")
            status = projection_status(w)
            eq((status["active"], status["shown"], status["monitor"]["connector"]), (True, True, "DUMMY0"), "status")
            [window] = X.window_ids(TITLE)
            state = X.wm_state(window)
            if "FULLSCREEN" in state or "ABOVE" in state:
                raise AssertionError(f"the audience window's state: {state}")
            w.on(w.audience).wait_for("return document.readyState === 'complete'", 30)

            if end == "Escape":
                X.xdotool("windowfocus", str(window), "sleep", "0.3", "key", "Escape")
            else:
                X.xdotool("mousemove", "--window", str(window), "480", "270",
                          "click", "--repeat", "2", "--delay", "80", "1")
            wait_until(lambda: not X.windows(TITLE), 20, f"the audience window to close on {end}")
            w.on(w.main).wait_for("return document.querySelector('[aria-label=\"Proyectar en otra pantalla\"]')", 10)
            eq(projection_status(w)["active"], False, f"projecting after {end}")
            wait_until(lambda: len(w.p.s.window_handles()) == 1, 20, "one web view left")
    finally:
        w.stop()
        server.stop()


# The plain words of the screen presented by hand, line by line, once its first line is arguments[0].
SHOWING = """
const plain = document.querySelector('[data-testid=lyric-plain]');
const lines = plain ? plain.textContent.split(/\\r?\\n/).map((l) => l.trim()).filter(Boolean) : [];
return lines[0] === arguments[0] ? lines : null;
"""


def test_a_clicker_aimed_at_the_projector_moves_the_service(home):
    """An order of service presented by hand, projected: with the focus in the audience
    window on the projector, a clicker's keys (real X key events) move the operator's
    service and black it, and F5 there reloads nothing."""
    server = AudioServer(RECORDINGS)
    w = Session(home, server)
    record = harness.hymn_record(HYMN)
    service = {"id": "culto-proyector", "title": "Culto", "date": "", "updatedAt": 1, "items": [
        {"key": "a", "number": HYMN, "mode": "cantado", "stanzas": [1, 3], "note": ""},
        {"key": "b", "number": NEXT, "mode": "cantado", "stanzas": None, "note": ""},
    ]}
    sequence = harness.data_file("frontend", "data", "sequences", f"{HYMN}.sequence.json")
    verses = {v["id"]: v for v in record["verses"]}

    def lines(entry):
        content = next(c for c in verses[entry["verseId"]]["contents"] if c["id"] == entry["verseContentId"])
        return [" ".join(line.split()) for line in re.split(r"\r?\n", content["content"]) if line.split()]

    first, third = (next(e for e in sequence if verses[e["verseId"]]["number"] == n) for n in (1, 3))
    try:
        s = w.on(w.main)
        s.wait_for(FINDER_MOUNTED, 60)
        s.execute(OPEN_SERVICE, service, server.url, f"culto={service['id']}&mano=1")
        s.wait_for("return document.querySelector('[data-testid=service-present]')", 30)
        w.project()
        check_projector_window()
        w.on(w.audience).wait_for("return document.querySelector('[data-testid=title-card]')"
                                  "?.textContent.includes(arguments[0])", 20, record["title"])
        w.on(w.audience).execute("window.__stillHere = true")
        [window] = X.window_ids(TITLE)

        def key(name):
            X.xdotool("windowfocus", "--sync", str(window), "key", name)

        key("Next")  # PageDown
        eq(w.on(w.main).wait_for(SHOWING, 10, lines(first)[0]), lines(first), "PageDown: the first stanza")
        eq(w.on(w.audience).wait_for(SHOWING, 10, lines(first)[0]), lines(first), "the projector shows it")
        key("Right")
        eq(w.on(w.main).wait_for(SHOWING, 10, lines(third)[0]), lines(third), "the stanza not chosen is skipped")
        key("b")
        w.on(w.audience).wait_for("return document.querySelector('[data-testid=audience-black]')", 10)
        eq(w.on(w.main).execute("return !!document.querySelector('[data-testid=service-black]')"), True,
           "the operator's service says its screen is black")
        key("b")
        w.on(w.audience).wait_for("return !document.querySelector('[data-testid=audience-black]')", 10)
        key("F5")
        time.sleep(1)
        eq(w.on(w.audience).execute("return window.__stillHere === true"), True, "F5 reloads nothing")
        eq(w.on(w.audience).wait_for(SHOWING, 10, lines(third)[0]), lines(third), "the projector stays on its screen")
    finally:
        w.stop()
        server.stop()


def main():
    global X, RECORDINGS
    if os.geteuid() != 0 or not shutil.which("Xorg"):
        print("SKIP: needs root and Xorg with the dummy video driver")
        return SKIP
    X = TwoMonitors()
    os.environ["DISPLAY"] = X.display
    RECORDINGS = make_recordings()
    try:
        return harness.run_suite(globals())
    finally:
        shutil.rmtree(RECORDINGS, ignore_errors=True)
        X.stop()


if __name__ == "__main__":
    sys.exit(main())
