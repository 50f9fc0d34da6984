#!/usr/bin/env python3
"""End-to-end tests of the hymn presenter in the real desktop program (WebKitGTK, the real
native commands and track server): a hymn whose track lies in the offline library plays
from the program's loopback track server, whatever the MP3 encoding, with no network; what
a person sees (the badge, the times, the seek bar, the lit word) follows the recording;
when the track is gone or cannot be played, the presenter plays the recording of the audio
server (an HTTP server on 127.0.0.1 here) and says so in a warning; failures, rendition
switches and the end of the recording behave as the person expects.

Run under `xvfb-run -a dbus-run-session`, with the same arguments as test_desktop.py.
Recordings are synthesised by tools/sample-recordings (each word spoken at its cue's start)
and re-encoded here with lame and sox."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sound  # noqa: E402
from harness import (KINDS, FINDER_MOUNTED, OPEN_PRESENTER, AudioServer, Program, back_to_finder,  # noqa: E402
                     closed_base, eq)

HYMN = 538
FILENAME = harness.hymn_record(HYMN)["mp3Filename"]
RECORDINGS = None  # folder with cantado/ and instrumental/, made once per run
ENCODED = None  # folder with the encodings of the table below, made once per run

# Keeps every console warning of the page, and every source the audio element starts to
# load, to read back through WebDriver.
WATCH_PAGE = """
if (!window.__warnings) {
  window.__warnings = [];
  window.__sources = [];
  const warn = console.warn.bind(console);
  console.warn = (...args) => {
    window.__warnings.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(' '));
    warn(...args);
  };
  document.addEventListener('loadstart', (e) => window.__sources.push(e.target.currentSrc || e.target.src), true);
}
"""

# What a person sees of the player, read in one go together with the element's state.
SEEN = """
const q = (s) => document.querySelector(s);
const a = q('[data-testid=audio]');
if (!a) return null;
const bar = q('[data-testid=seek-bar]');
const fill = bar.querySelector('[data-testid=scrubber-value]');
const b = bar.getBoundingClientRect(), f = fill.getBoundingClientRect();
const text = (s) => { const el = q(s); return el ? el.textContent.replace(/\\s+/g, ' ').trim() : null; };
return {
  t: a.currentTime, duration: a.duration, paused: a.paused, ended: a.ended, src: a.currentSrc,
  loading: text('[data-testid=status-loading]'), error: text('[data-testid=status-error]'),
  elapsed: text('[data-testid=time-elapsed]'), total: text('[data-testid=time-total]'),
  bar: b.width ? (Math.max(b.left, Math.min(f.right, b.right)) - b.left) / b.width : -1,
  play: q('[data-testid=btn-play]').getAttribute('aria-label'),
  words: [...document.querySelectorAll('.lyric-word.is-current')].map((w) => w.textContent.trim()),
  path: location.pathname,
};
"""


# The encodings a library may hold: (name, MPEG version, ID3v2 tag, how it is made from the
# decoded recording: "mono" 22.05 kHz, "stereo" 44.1 kHz, "long" the stereo one eight times
# over, about 5 MB at 320 kbps). The first is the sample recording itself.
TAG = ["--id3v2-only", "--tt", "Fuente de gratitud", "--ta", "Cantorio", "--pad-id3v2-size", "65536"]
ENCODINGS = [
    ("mpeg2-cbr48-mono", 2, False, None),
    ("mpeg2-cbr48-mono-id3", 2, True, ("mono", ["-m", "m", "-b", "48", "--resample", "22.05", *TAG])),
    ("mpeg2-vbr-mono", 2, False, ("mono", ["-m", "m", "-V", "6", "--resample", "22.05"])),
    ("mpeg2-vbr-mono-id3", 2, True, ("mono", ["-m", "m", "-V", "6", "--resample", "22.05", *TAG])),
    ("mpeg1-cbr128-stereo", 1, False, ("stereo", ["-m", "j", "-b", "128"])),
    ("mpeg1-cbr128-stereo-id3", 1, True, ("stereo", ["-m", "j", "-b", "128", *TAG])),
    ("mpeg1-vbr-stereo", 1, False, ("stereo", ["-m", "j", "-V", "2"])),
    ("mpeg1-vbr-stereo-id3", 1, True, ("stereo", ["-m", "j", "-V", "2", *TAG])),
    ("mpeg1-cbr320-stereo-5mb", 1, False, ("long", ["-m", "s", "-b", "320"])),
]


def mpeg_version(data):
    """MPEG version of the first frame (1 or 2), after an ID3v2 tag if there is one."""
    pos = 0
    if data[:3] == b"ID3":
        pos = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    while pos + 1 < len(data) and not (data[pos] == 0xFF and (data[pos + 1] & 0xE0) == 0xE0):
        pos += 1
    bits = (data[pos + 1] >> 3) & 3
    return {3: 1, 2: 2}.get(bits)


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def seconds_of(wav):
    return float(subprocess.run(["soxi", "-D", wav], check=True, capture_output=True, text=True).stdout)


def make_encodings():
    """The table's files, with each file's header checked against its row, and its length."""
    out = tempfile.mkdtemp(prefix="cantorio-e2e-encodings-")
    sample = os.path.join(RECORDINGS, "cantado", FILENAME)
    mono = os.path.join(out, "mono.wav")
    stereo = os.path.join(out, "stereo.wav")
    long = os.path.join(out, "long.wav")
    run("lame", "--quiet", "--decode", sample, mono)
    run("sox", mono, "-r", "44100", "-c", "2", stereo)
    run("sox", stereo, long, "repeat", "7")
    lengths = {"mono": seconds_of(mono), "stereo": seconds_of(stereo), "long": seconds_of(long)}
    made = {}
    for name, version, tagged, how in ENCODINGS:
        target = os.path.join(out, name + ".mp3")
        if how is None:
            shutil.copy(sample, target)
            length = lengths["mono"]
        else:
            source, args = how
            run("lame", "--quiet", *args, {"mono": mono, "stereo": stereo, "long": long}[source], target)
            length = lengths[source]
        with open(target, "rb") as f:
            data = f.read()
        eq((mpeg_version(data), data[:3] == b"ID3"), (version, tagged), f"{name}: MPEG version and tag")
        made[name] = (target, length, len(data))
    return out, made


CUES = [(start, text) for _, start, text in harness.read_cues(HYMN)]
# How long after Enter a recording may take to start on a loaded machine.
START_BOUND = 2.0


def sung_at(t):
    """The word sung at `t`: the last cue started by then."""
    started = [text for start, text in CUES if start <= t]
    return started[-1] if started else None


def mmss(seconds):
    s = int(seconds)
    return f"{s // 60 % 60:02d}:{s % 60:02d}"


def install(home, kind, source, name=FILENAME):
    os.makedirs(os.path.join(home.library, kind), exist_ok=True)
    shutil.copy(source, os.path.join(home.library, kind, name))


def install_library(home, with_track=True, damaged=False, kinds=("cantado",)):
    """A library with some other track (so it is not empty) and, when asked, hymn 538's."""
    for kind in KINDS:
        os.makedirs(os.path.join(home.library, kind), exist_ok=True)
    install(home, "cantado", os.path.join(RECORDINGS, "cantado", FILENAME), "001 - Otro himno.mp3")
    if not with_track:
        return
    for kind in kinds:
        if damaged:
            with open(os.path.join(home.library, kind, FILENAME), "wb") as f:
                f.write(b"this is not an mp3 recording" * 100)
        else:
            install(home, kind, os.path.join(RECORDINGS, kind, FILENAME))


def start_program(home):
    p = Program(home)
    try:
        p.s.wait_for(FINDER_MOUNTED)
        p.s.execute(WATCH_PAGE)
    except Exception:
        p.stop()
        raise
    return p


def open_presenter(p, base):
    p.s.execute(OPEN_PRESENTER, base, HYMN)
    p.s.wait_for("return document.querySelector('[data-testid=audio]')")


def wait_playing_from(p, prefix, past=1.0, timeout=60):
    p.s.wait_for(
        "const a = document.querySelector('[data-testid=audio]');"
        "return a && a.currentSrc.startsWith(arguments[0]) && !a.paused && a.currentTime > arguments[1];",
        timeout, prefix, past,
    )


def seen(p):
    return p.s.execute(SEEN)


def click(p, testid):
    p.s.click(p.s.find(f"[data-testid={testid}]"))


def check_player_follows(p, length, what):
    """While the recording plays: no badge, the total time, the seek bar where the time is,
    and the sung word lit, at several moments."""
    state = p.s.wait_for(
        "const s = (" + "() => {" + SEEN + "}" + ")();"
        "return s && !s.loading && !s.error && s.total !== '00:00' && s.t > 0.5 ? s : null;", 20)
    eq(state["total"], mmss(length), f"{what}: total time shown")
    eq(abs(state["duration"] - length) < 0.5, True, f"{what}: element duration {state['duration']} vs {length}")
    eq(state["play"], "Pausar", f"{what}: play button")
    # The seek bar and the elapsed time follow the element; sampled a few times while it plays.
    for _ in range(3):
        s = seen(p)
        eq((s["loading"], s["error"]), (None, None), f"{what}: no badge at {s['t']:.2f} s")
        eq(s["total"], mmss(length), f"{what}: total time at {s['t']:.2f} s")
        if abs(s["bar"] - s["t"] / s["duration"]) > 0.03:
            raise AssertionError(f"{what}: seek bar at {s['bar']:.3f} for {s['t']:.2f} of {s['duration']:.2f} s")
        if s["elapsed"] not in (mmss(s["t"]), mmss(max(0, s["t"] - 0.3))):
            raise AssertionError(f"{what}: elapsed {s['elapsed']} at {s['t']:.2f} s")
        time.sleep(0.4)


def check_lit_words(p, what):
    """The lit word is the one sung: while playing (allowing for the frames this busy
    machine draws late), then after pausing and seeking to chosen words."""
    p.s.wait_for("const a = document.querySelector('[data-testid=audio]'); return a.currentTime > 6.2", 20)
    for _ in range(3):
        s = seen(p)
        expected = {sung_at(s["t"] - lag / 20) for lag in range(9)}
        if len(s["words"]) != 1 or s["words"][0] not in expected:
            raise AssertionError(f"{what}: lit {s['words']} at {s['t']:.2f} s, sung {expected}")
        time.sleep(0.5)
    click(p, "btn-play")
    p.s.wait_for("return document.querySelector('[data-testid=audio]').paused")
    paused = time.time()
    for start, text in (CUES[4], CUES[10], CUES[-3]):
        seek_with_bar(p, start + 0.15)
        s = p.s.wait_for(
            "const w = [...document.querySelectorAll('.lyric-word.is-current')].map((x) => x.textContent.trim());"
            "return w.length === 1 && w[0] === arguments[0] ? w : null;", 10, sung_at(start + 0.15))
        eq(s, [text], f"{what}: lit word after seeking to {start + 0.15:.2f} s")
    return paused


def seek_with_bar(p, t):
    """Presses the seek bar where `t` lies, as a person does with the mouse."""
    p.s.execute("""
const [t] = arguments;
const a = document.querySelector('[data-testid=audio]');
const bar = document.querySelector('[data-testid=seek-bar]');
const r = bar.getBoundingClientRect();
const x = r.left + r.width * (t / a.duration);
const y = r.top + r.height / 2;
bar.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0}));
window.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, clientX: x, clientY: y, button: 0}));
""", t)
    p.s.wait_for("return Math.abs(document.querySelector('[data-testid=audio]').currentTime - arguments[0]) < 0.3",
                 10, t)


# --- tests -----------------------------------------------------------------------------


def test_every_encoding_plays_from_the_library_with_no_network(home):
    """MPEG-1 and MPEG-2 layer III, CBR and VBR, with and without ID3v2 tags: each plays from
    the program's track server with the audio server stopped, and the player shows it."""
    install_library(home)
    base = closed_base()
    with start_program(home) as p:
        for name, _, _, _ in ENCODINGS:
            path, length, size = ENCODED_FILES[name]
            install(home, "cantado", path)
            open_presenter(p, base)
            wait_playing_from(p, "http://127.0.0.1:", past=0.6, timeout=30)
            s = seen(p)
            if s["src"].startswith(base) or not re.match(r"http://127\.0\.0\.1:\d+/[0-9a-f]{64}/cantado/", s["src"]):
                raise AssertionError(f"{name}: playing from {s['src']}")
            check_player_follows(p, length, f"{name} ({size} bytes)")
            sources = p.s.execute("return window.__sources")
            eq([u for u in sources if u.startswith(base)], [], f"{name}: nothing asked of the audio server")
            back_to_finder(p.s)
            p.s.execute("window.__sources = []")
        eq(p.s.execute("return window.__warnings"), [], "no warning")


def watch_player(p):
    sound.watch_element(p.s, "[data-testid=audio]", "[data-testid=btn-play]")


def test_what_a_person_sees_follows_the_recording(home):
    """The low-rate MPEG-2 sample recording and a 44.1 kHz stereo one: badge, times, seek bar
    and the lit word at sampled times, while playing and after seeking; the sound server
    hears the recording when the screen shows it, and nothing once paused."""
    install_library(home)
    base = closed_base()
    with start_program(home) as p, harness.SOUND.record() as recorder:
        for name in ("mpeg2-cbr48-mono", "mpeg1-cbr128-stereo"):
            path, length, _ = ENCODED_FILES[name]
            install(home, "cantado", path)
            watch_player(p)
            opened = time.time()
            open_presenter(p, base)
            wait_playing_from(p, "http://127.0.0.1:", past=0.3, timeout=30)
            check_player_follows(p, length, name)
            first = sound.first_sound_in(path)
            sound.check_heard_as_shown(recorder, lambda: sound.clock(p.s), first, name, after=opened)
            paused = check_lit_words(p, name)
            sound.check_silent(recorder, paused + sound.BOUND, time.time(), f"{name}: paused")
            back_to_finder(p.s)


# The library commands the page sends, in order (the bridge object is frozen: they are seen
# as the events of the window it relays them through, "<id>:<body>").
WATCH_COMMANDS = """
window.__commands = [];
window.addEventListener('cantorio-bridge-call', (e) => {
  const text = e.detail;
  window.__commands.push(JSON.parse(text.slice(text.indexOf(':') + 1)).cmd);
});
"""

# Every media element that played and was then loaded again (started over) since this ran:
# the event that said so, in order.
WATCH_RESTARTS = """
window.__restarts = [];
const played = new WeakSet();
document.addEventListener('playing', (e) => played.add(e.target), true);
for (const type of ['emptied', 'loadstart']) {
  document.addEventListener(type, (e) => { if (played.has(e.target)) window.__restarts.push(type); }, true);
}
"""


def test_typed_number_and_enter_play_the_library_track(home):
    """The number typed on the finder at a person's pace makes the library's track ready (the
    status asked before the track), silent until Enter; Enter plays it, and the presenter keeps
    that one element and follows it."""
    install_library(home)
    base = closed_base()
    with start_program(home) as p, harness.SOUND.record() as recorder:
        p.s.execute("document.querySelector('#__nuxt').__vue_app__.config.globalProperties"
                    ".$config.public.audioBase = arguments[0]", base)
        p.s.execute(WATCH_COMMANDS)
        for key in str(HYMN):
            p.s.press_key(key)
            time.sleep(0.2)
        p.s.wait_for("const a = document.querySelector('audio'); return a && a.readyState >= 2", 20)
        ready = time.time()
        eq(p.s.execute("return location.pathname"), "/online", "still on the finder")
        eq(p.s.execute("return document.querySelector('audio').paused"), True, "silent before Enter")
        commands = p.s.execute("return window.__commands")
        lookups = [c for c in commands if c in ("get_audio_status", "hymn_audio_url")]
        eq(lookups[-2:], ["get_audio_status", "hymn_audio_url"], "status, then the track")
        # A person reads the number back before Enter (longer than START_BOUND).
        time.sleep(3.0)
        sound.check_silent(recorder, ready, time.time(), "the track made ready on the finder")
        watch_player(p)
        p.s.execute(WATCH_RESTARTS)
        entered = time.time()
        p.s.press_key("\ue007")
        wait_playing_from(p, "http://127.0.0.1:", past=0.3, timeout=30)
        first = sound.first_sound_in(ENCODED_FILES["mpeg2-cbr48-mono"][0])
        heard = sound.check_heard_as_shown(recorder, lambda: sound.clock(p.s), first, "after Enter", after=entered)
        if heard - entered - first > START_BOUND:
            raise AssertionError(f"its first sound came {heard - entered - first:.2f} s late after Enter")
        eq(p.s.execute("return window.__restarts"), [], "the presenter keeps it playing, not started over")
        eq(p.s.execute("return location.pathname"), f"/online/{HYMN}", "the presenter")
        eq(p.s.execute("return document.querySelectorAll('audio').length"), 1, "one audio element")
        # The track made ready on the finder, given again with its start at Enter.
        sources = p.s.execute("return window.__sources")
        eq(len(sources) <= 2 and len(set(sources)), 1, f"one source: {sources}")
        eq(bool(re.match(r"http://127\.0\.0\.1:\d+/[0-9a-f]{64}/cantado/", sources[0])), True, sources[0])
        check_player_follows(p, ENCODED_FILES["mpeg2-cbr48-mono"][1], "started by Enter on the finder")
        eq(p.s.execute("return window.__warnings"), [], "no warning")


def test_number_and_enter_typed_back_to_back_start_the_track_once(home):
    """The number and Enter typed back to back, the presenter opened once before (its code
    loaded, so it is drawn as soon as the track plays): the library's track starts while
    the page changes, and the presenter takes it over playing, never starting it over; its
    sound comes out as the screen shows it."""
    install_library(home)
    base = closed_base()
    with start_program(home) as p, harness.SOUND.record() as recorder:
        p.s.execute("document.querySelector('#__nuxt').__vue_app__.config.globalProperties"
                    ".$config.public.audioBase = arguments[0]", base)
        for key in str(HYMN) + "\ue007":
            p.s.press_key(key)
        wait_playing_from(p, "http://127.0.0.1:", past=0.3, timeout=30)
        back_to_finder(p.s)
        p.s.press_key("\ue00c")  # Escape: the finder's number cleared
        watch_player(p)
        p.s.execute(WATCH_RESTARTS)
        entered = time.time()
        for key in str(HYMN) + "\ue007":
            p.s.press_key(key)
        wait_playing_from(p, "http://127.0.0.1:", past=0.3, timeout=30)
        first = sound.first_sound_in(ENCODED_FILES["mpeg2-cbr48-mono"][0])
        heard = sound.check_heard_as_shown(recorder, lambda: sound.clock(p.s), first, "after Enter", after=entered)
        if heard - entered - first > START_BOUND:
            raise AssertionError(f"its first sound came {heard - entered - first:.2f} s late after Enter")
        eq(p.s.execute("return location.pathname"), f"/online/{HYMN}", "the presenter")
        eq(p.s.execute("return window.__restarts"), [], "the presenter keeps it playing, not started over")


def test_removed_track_falls_back_to_the_audio_server(home):
    install_library(home)
    server = AudioServer(RECORDINGS)
    p = start_program(home)
    try:
        # The library said the track was there when the program started; it is gone now.
        os.remove(os.path.join(home.library, "cantado", FILENAME))
        open_presenter(p, server.url)
        remote = f"{server.url}/cantado/{urllib.parse.quote(FILENAME)}"
        wait_playing_from(p, remote)
        warnings = p.s.execute("return window.__warnings")
        if not any(w.startswith(f"[useHymns] No se pudo leer pista local (cantado/{FILENAME}):") for w in warnings):
            raise AssertionError(f"warnings: {warnings}")
        eq(seen(p)["error"], None, "no error badge")
    finally:
        p.stop()
        server.stop()


def test_unplayable_local_track_moves_to_the_audio_server_with_the_warning(home):
    install_library(home, damaged=True)
    server = AudioServer(RECORDINGS)
    p = start_program(home)
    try:
        open_presenter(p, server.url)
        remote = f"{server.url}/cantado/{urllib.parse.quote(FILENAME)}"
        wait_playing_from(p, remote)
        warnings = p.s.execute("return window.__warnings")
        eq([w for w in warnings if w.startswith("[PlayHymn]")],
           ["[PlayHymn] Pista local (cantado) no disponible; activando stream online..."], "warnings")
        check_player_follows(p, ENCODED_FILES["mpeg2-cbr48-mono"][1], "remote after the local track")
    finally:
        p.stop()
        server.stop()


def test_play_after_a_load_failure_shows_the_failure_again(home):
    """"No se pudo cargar el audio": pressing Play instead of "Reintentar" brings the badge
    back and leaves the button at "Reproducir"; "Reintentar" then plays once the server has it."""
    install_library(home, with_track=False)
    empty = tempfile.mkdtemp(prefix="cantorio-e2e-empty-")
    server = AudioServer(empty)
    p = start_program(home)
    try:
        open_presenter(p, server.url)
        s = p.s.wait_for("const s = (() => {" + SEEN + "})(); return s && s.error ? s : null;", 30)
        failed = ("No se pudo cargar el audio Reintentar", None, "Reproducir")
        eq((s["error"], s["loading"], s["play"]), failed, "badge")
        for _ in range(2):
            click(p, "btn-play")
            time.sleep(1.5)
            s = seen(p)
            eq((s["error"], s["loading"], s["play"]), ("No se pudo cargar el audio Reintentar", None, "Reproducir"),
               "after Play")
        shutil.copytree(os.path.join(RECORDINGS, "cantado"), os.path.join(empty, "cantado"))
        click(p, "btn-retry")
        wait_playing_from(p, server.url, past=0.5)
        s = seen(p)
        eq((s["error"], s["play"]), (None, "Pausar"), "after Reintentar")
    finally:
        p.stop()
        server.stop()
        shutil.rmtree(empty, ignore_errors=True)


def test_quick_switch_there_and_back_leaves_nothing_pending(home):
    """Cantado, Instrumental, Cantado while the instrumental track is still being looked up:
    the sung recording plays on, and the lyrics follow seeks again once paused."""
    install_library(home, kinds=("cantado", "instrumental"))
    p = start_program(home)
    try:
        open_presenter(p, closed_base())
        wait_playing_from(p, "http://127.0.0.1:", past=1.0, timeout=30)
        # The second press comes once the page shows the first (the instrumental button
        # pressed) and while the track's address is still being asked for (the loading
        # badge); should the answer have come first, the pair is pressed again.
        for attempt in range(5):
            during_read = p.s.execute_async("""
const done = arguments[arguments.length - 1];
document.querySelector('[data-testid=mode-instrumental]').click();
setTimeout(() => {
  const shown = document.querySelector('[data-testid=mode-instrumental]').getAttribute('aria-pressed') === 'true';
  const reading = !!document.querySelector('[data-testid=status-loading]');
  document.querySelector('[data-testid=mode-cantado]').click();
  done(shown && reading);
}, 0);
""")
            if during_read:
                break
            time.sleep(1.0)
        eq(during_read, True, "the second press came while the first read ran")
        time.sleep(1.5)
        s = seen(p)
        if "/cantado/" not in s["src"] or s["paused"] or s["play"] != "Pausar":
            raise AssertionError(f"after the switch back: {s}")
        eq(p.s.execute("return document.querySelector('[data-testid=mode-cantado]').getAttribute('aria-pressed')"),
           "true", "cantado pressed")
        check_lit_words(p, "after Cantado, Instrumental, Cantado")
    finally:
        p.stop()


def test_a_switch_of_kind_is_heard_at_once_and_a_pause_silences_it(home):
    """Cantado, then Instrumental while it plays: the instrumental recording (a drone all
    along) sounds without a gap from when the screen says it plays; paused, nothing."""
    install_library(home, kinds=("cantado", "instrumental"))
    with start_program(home) as p, harness.SOUND.record() as recorder:
        watch_player(p)
        open_presenter(p, closed_base())
        wait_playing_from(p, "http://127.0.0.1:", past=2.0, timeout=30)
        click(p, "mode-instrumental")
        p.s.wait_for("const a = document.querySelector('[data-testid=audio]');"
                     "return a.currentSrc.includes('/instrumental/') && !a.paused && a.currentTime > 2.2 &&"
                     " document.querySelector('[data-testid=btn-play]').getAttribute('aria-label') === 'Pausar'", 30)
        frames = sound.clock(p.s)
        shown = next(f["w"] for f in frames if "/instrumental/" in f["src"] and f["playing"] and not f["paused"])
        sound.check_sounding(recorder, shown + sound.BOUND, shown + sound.BOUND + 2.0, "the instrumental recording")
        click(p, "btn-play")
        p.s.wait_for("return document.querySelector('[data-testid=audio]').paused")
        paused = time.time()
        eq(seen(p)["play"], "Reproducir", "the play button once paused")
        time.sleep(1.5)
        sound.check_silent(recorder, paused + sound.BOUND, time.time(), "paused")


def test_play_or_repeat_right_after_the_end_keeps_the_presenter(home):
    """The return to the finder one second after the end is cancelled by Play or by turning
    repeat on within that second, and happens when the person does nothing."""
    install_library(home)
    with start_program(home) as p:
        for action in ("btn-play", "btn-loop", None):
            open_presenter(p, closed_base())
            wait_playing_from(p, "http://127.0.0.1:", past=0.3, timeout=30)
            p.s.execute("const a = document.querySelector('[data-testid=audio]'); a.currentTime = a.duration - 0.4;")
            p.s.wait_for("return document.querySelector('[data-testid=audio]').ended", 10)
            if action is None:
                p.s.wait_for("return location.pathname === '/online'", 5)
                continue
            click(p, action)
            time.sleep(2.0)
            # Past the second in which the return would happen. A busy machine may still be
            # buffering the restart, which the button shows as not playing until data comes.
            deadline = time.time() + 10
            while True:
                s = seen(p)
                if not s or s["play"] == "Pausar" or s["paused"] or time.time() > deadline:
                    break
                time.sleep(0.2)
            if not s:
                raise AssertionError(f"{action} after the end: the presenter closed ({p.s.url()})")
            if s["path"] != f"/online/{HYMN}" or s["paused"] or s["t"] > 2.5:
                raise AssertionError(f"{action} after the end: {s}")
            eq(s["play"], "Pausar", f"{action}: play button")
            back_to_finder(p.s)


def test_links_and_oversized_files_are_never_tracks(home):
    """A link in the library (even to a real track) and a file larger than any recording are
    refused by read_hymn_audio, by hymn_audio_url and by the track server."""
    install_library(home)
    folder = os.path.join(home.library, "cantado")
    os.symlink("/etc/passwd", os.path.join(folder, "050.mp3"))
    os.symlink(os.path.join(folder, FILENAME), os.path.join(folder, "051.mp3"))
    with open(os.path.join(folder, "052.mp3"), "wb") as f:
        f.truncate(200 * 1024 * 1024 + 1)
    with start_program(home) as p:
        good = p.invoke("hymn_audio_url", {"hymnType": "cantado", "filename": FILENAME})
        eq(good[0], "ok", "address of a real track")
        base = good[1].rsplit("/", 1)[0] + "/"
        for name in ("050.mp3", "051.mp3"):
            for cmd in ("read_hymn_audio", "hymn_audio_url"):
                eq(p.invoke(cmd, {"hymnType": "cantado", "filename": name}),
                   ["err", f"Archivo no encontrado: {os.path.join(folder, name)}"], f"{cmd} {name}")
        for cmd in ("read_hymn_audio", "hymn_audio_url"):
            eq(p.invoke(cmd, {"hymnType": "cantado", "filename": "052.mp3"}),
               ["err", f"Pista de audio demasiado grande (más de 200 MB): {os.path.join(folder, '052.mp3')}"], cmd)
        with urllib.request.urlopen(urllib.request.Request(good[1], method="HEAD"), timeout=10) as r:
            eq((r.status, r.headers["Content-Type"]), (200, "audio/mpeg"), "the real track")
        for name in ("050.mp3", "051.mp3", "052.mp3"):
            try:
                urllib.request.urlopen(base + name, timeout=10)
                raise AssertionError(f"{name} served")
            except urllib.error.HTTPError as e:
                eq(e.code, 404, name)


def main():
    global RECORDINGS, ENCODED, ENCODED_FILES
    RECORDINGS = harness.make_recordings([HYMN], ["cantado", "instrumental"])
    try:
        ENCODED, ENCODED_FILES = make_encodings()
        return harness.run_suite(globals())
    finally:
        shutil.rmtree(RECORDINGS, ignore_errors=True)
        if ENCODED:
            shutil.rmtree(ENCODED, ignore_errors=True)


ENCODED_FILES = {}

if __name__ == "__main__":
    sys.exit(main())
