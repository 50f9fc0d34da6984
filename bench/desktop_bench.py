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
          body fetched by the page), each against reading the same file with `cat`.
firstsound: "2", "5", Enter typed on the finder, with hymn 25's recording in the offline
          library (by default a full one: every track of the pack, hard links of that
          recording, since the program scans the library on the way), until its sound
          comes out of the sound server: a PulseAudio of the run's own with a null sink,
          its monitor recorded, the onset found by level (tests/e2e/sound.py). Warm
          (several times in one profile, keys back to back), warm at a person's pace
          (200 ms between keys, which leaves the finder time to make the track ready),
          and the first play of a fresh profile. Also a service's first hymn (hymn 25,
          every stanza) from the clicker's PageDown on its title in /culto/presentar,
          pressed as soon as the title shows and after a person's look at it. Reference:
          a bare page holding only an autoplaying <audio> of the same file, in the bare
          WebKitGTK view, from navigation start to its sound, heard through the same sink
          in the same run; all served by a local HTTP server. The recording opens with
          silence (its first word), the same for both: each figure is the time until the
          recording's start came out (the onset less where the first sound lies in the
          file, read by the same level from the decoded file). Also prints where the time
          goes after Enter (media events, bridge commands, fetches, the `playing` event
          against the sound), and the round trip of the bridge commands on the way, alone."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
import sound  # noqa: E402
from harness import (KINDS, Driver, Home, Program, back_to_finder, children, process_start_ms,  # noqa: E402
                     static_server)

FINDER_PAINTED = """
const done = arguments[0];
const ready = () => location.pathname.replace(/\\/$/, '') === '/online'
  && document.querySelector('[data-testid="finder"]');
if (!ready()) { done(0); return; }
requestAnimationFrame(() => done(performance.timeOrigin + performance.now()));
"""


def child_pid(driver, binary):
    """The program the driver started."""
    found = harness.wait_until(lambda: children(driver.proc.pid, os.path.basename(binary)), 10, "the program process")
    return found[0]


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


def bench_startup(a):
    harness.ARGS = a
    site = static_server(a.site)
    base = site.url
    program, bare = [], []
    try:
        for _ in range(a.runs):
            # Fresh browsing data each time: a cold start.
            home = Home()
            try:
                program.append(time_to_finder(home, a.program))
            finally:
                home.cleanup()
            home = Home()
            try:
                bare.append(time_to_finder(home, a.bare, [base + "/online/"]))
            finally:
                home.cleanup()
    finally:
        site.stop()
    p, b = statistics.median(program), statistics.median(bare)
    print(f"cold start to the finder painted: {p:.0f} ms (median of {a.runs})")
    print(f"reference, bare WebKitGTK view of the same site: {b:.0f} ms")
    print(f"ratio: {p / b:.2f}")


# The page's time to hold the whole 5 MB track, `runs` times after a first unmeasured one:
# "read" through read_hymn_audio, "stream" from the track server's address.
TRANSFER = """
const [how, runs, done] = arguments;
const b = window.__DESKTOP_BRIDGE__;
const args = {hymnType: 'cantado', filename: '001.mp3'};
(async () => {
  const out = [];
  for (let i = 0; i <= runs; i++) {
    const t0 = performance.now();
    let size;
    if (how === 'read') {
      const bytes = await b.invoke('read_hymn_audio', args);
      size = bytes instanceof Uint8Array ? bytes.length : -1;
    } else {
      const url = await b.invoke('hymn_audio_url', args);
      size = (await (await fetch(url, {cache: 'no-store'})).arrayBuffer()).byteLength;
    }
    if (size !== 5000000) throw new Error('wrong result');
    if (i > 0) out.push(performance.now() - t0);
  }
  done(out);
})().catch((e) => done(String(e)));
"""


def bench_transfer(a):
    harness.ARGS = a
    home = Home()
    try:
        folder = os.path.join(home.library, "cantado")
        os.makedirs(folder)
        track = os.path.join(folder, "001.mp3")
        with open(track, "wb") as f:
            f.write(os.urandom(5 * 1000 * 1000))
        p = Program(home)
        try:
            times = p.s.execute_async(TRANSFER, "read", a.runs)
            streamed = p.s.execute_async(TRANSFER, "stream", a.runs)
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


# Marks Enter on the finder, the audio element's first `playing` after it, and on the way
# the route change's start and end, the presenter's element entering the document, the first
# of each earlier media event and every bridge command the page sends (name, sent,
# answered), all on the page's clock. The bridge object is frozen: its calls are seen on the
# message port it relays them through. Kept across the presenter and back: the finder and
# the presenter are routes of one document.
WATCH_FIRST_SOUND = """
if (!window.__firstSound) {
  const m = window.__firstSound = {enter: null, playing: null, src: null, events: {}, calls: {}};
  const timing = () => m.enter !== null && m.playing === null;
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && m.enter === null) m.enter = performance.now();
  }, true);
  for (const type of ['loadstart', 'loadedmetadata', 'canplay', 'play']) {
    document.addEventListener(type, () => { if (timing()) m.events[type] ??= performance.now(); }, true);
  }
  const router = document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router;
  router.beforeEach(() => { if (timing()) m.events['route change begun'] ??= performance.now(); });
  router.afterEach(() => { if (timing()) m.events['route change done'] ??= performance.now(); });
  new MutationObserver(() => {
    if (timing() && !m.events['presenter in the document'] && document.querySelector('[data-testid=play-hymn]')) {
      m.events['presenter in the document'] = performance.now();
    }
  }).observe(document.documentElement, {childList: true, subtree: true});
  document.addEventListener('playing', (e) => {
    if (timing()) { m.playing = performance.now(); m.src = e.target.currentSrc; }
  }, true);
  // The bridge's calls "<id>:<body>" and replies "r<id>:<reply>", as the events of the
  // window it relays them through.
  window.addEventListener('cantorio-bridge-call', (e) => {
    const text = e.detail;
    const colon = text.indexOf(':');
    if (timing()) {
      m.calls[text.slice(0, colon)] = {cmd: JSON.parse(text.slice(colon + 1)).cmd, start: performance.now(), end: null};
    }
  });
  window.addEventListener('cantorio-bridge-answer', (e) => {
    const text = e.detail;
    const call = text.startsWith('r') && m.calls[text.slice(1, text.indexOf(':'))];
    if (call) call.end = performance.now();
  });
}
const m = window.__firstSound;
m.enter = null; m.playing = null; m.src = null; m.events = {}; m.calls = {};
m.origin = performance.timeOrigin;
performance.clearResourceTimings();
"""

# What the page fetched between Enter and `playing` (the track server's address shortened).
FETCHED = """
const m = window.__firstSound;
return performance.getEntriesByType('resource')
  .filter((e) => e.startTime >= m.enter && e.startTime <= m.playing)
  .map((e) => [new URL(e.name).pathname.replace(/^\\/[0-9a-f]{64}\\//, '/<token>/'), e.startTime, e.responseEnd]);
"""

# Opens the bare page and reads the time from navigation start to its first `playing`.
BARE_FIRST_SOUND = """<!doctype html><meta charset="utf-8"><title>bare</title>
<script>document.addEventListener('playing', () => { window.__playing ??= performance.now(); }, true);</script>
<audio autoplay preload="auto" src="/track.mp3"></audio>
"""


# A person's pace on the keypad: the finder may use the time between keys.
PERSON_GAP_S = 0.2

TRIP_COMMANDS = [("plugin:projection|status", {}), ("get_audio_status", {}),
                 ("hymn_audio_url", {"hymnType": "cantado", "filename": harness.hymn_record(25)["mp3Filename"]})]


def full_pack_names():
    """(kind, file name) of every track of a full pack: each hymn sung and instrumental,
    and a cappella where the hymn has one."""
    folder = os.path.join(ROOT, "frontend", "data", "hymns")
    out = []
    for entry in sorted(os.listdir(folder)):
        hymn = harness.data_file("frontend", "data", "hymns", entry)
        kinds = ["cantado", "instrumental"] + (["acapella"] if hymn.get("hasAcapella") else [])
        out += [(kind, hymn["mp3Filename"]) for kind in kinds]
    return out


def wait_quiet(recorder, quiet=0.3, timeout=20):
    """Waits until the sink has been silent for `quiet` seconds (what an earlier run played
    has stopped coming out), so the next onset is the next run's."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        now = time.time()
        if not recorder.sounding(now - quiet, now):
            return
        time.sleep(0.05)
    raise RuntimeError("the sound server never fell silent")


def heard_ms(recorder, since, lead_in):
    """Milliseconds from wall time `since` until the recording's start came out: its first
    sound heard after `since`, less where that sound lies in the file."""
    onset = recorder.wait_onset(since, lead_in + 30)
    if onset is None:
        raise RuntimeError("no sound came out")
    return (onset - lead_in - since) * 1000


def type_25_enter(p, recorder, lead_in, gap=0.0):
    """Types 25 and Enter on the finder, `gap` seconds between keys; the time from Enter
    (the page's keydown) until the recording's start came out of the sound server, and the
    calls and events on the way."""
    s = p.s
    s.wait_for("return location.pathname.replace(/\\/$/, '') === '/online'"
               " && document.querySelector('[data-testid=\"finder\"]')", 60)
    wait_quiet(recorder)
    s.execute(WATCH_FIRST_SOUND)
    for key in ("\ue00c", "2", "5", "\ue007"):  # Escape clears what an earlier run left.
        s.press_key(key)
        time.sleep(gap)
    m = s.wait_for("const m = window.__firstSound; return m.playing !== null ? m : null;", 60)
    if not m["src"].startswith("http://127.0.0.1:") or "/cantado/" not in m["src"]:
        raise RuntimeError(f"played {m['src']}, not the library's track")
    path = s.execute("return location.pathname")
    if path.rstrip("/") != "/online/25":
        raise RuntimeError(f"opened {path}")
    heard = heard_ms(recorder, (m["origin"] + m["enter"]) / 1000, lead_in)
    marks = [(f"bridge {c['cmd']}", c["start"] - m["enter"], (c["end"] or m["playing"]) - m["enter"])
             for c in m["calls"].values()]
    marks += [(f"event {e}", t - m["enter"], None) for e, t in m["events"].items()]
    marks += [(f"fetch {url}", start - m["enter"], end - m["enter"]) for url, start, end in s.execute(FETCHED)]
    marks += [("event playing", m["playing"] - m["enter"], None), ("the recording's start heard", heard, None)]
    return heard, sorted(marks, key=lambda x: x[1])


# A one-hymn order of service: hymn 25 sung, every stanza.
SERVICE = {"id": "culto-bench", "title": "Culto del domingo", "date": "2027-01-10", "updatedAt": 1,
           "items": [{"key": "a", "number": 25, "mode": "cantado", "stanzas": None, "note": ""}]}

# The wall time (ms) of the next keydown of key `arguments[0]`, in window.__key.
WATCH_KEY = """
const key = arguments[0];
window.__key = null;
window.addEventListener('keydown', (e) => {
  if (e.key === key && window.__key === null) window.__key = performance.timeOrigin + performance.now();
}, true);
"""

# How long an operator looks at the first title before pressing, in the person's case.
TITLE_LOOK_S = 3.0


def service_first_hymn(p, recorder, lead_in, look):
    """Opens the service on its first title, presses PageDown (at once, or after a look at
    the title) and times the press until the recording's start came out."""
    s = p.s
    harness.back_to_finder(s)
    wait_quiet(recorder)
    s.execute(harness.OPEN_SERVICE, SERVICE, harness.closed_base(), f"culto={SERVICE['id']}")
    s.wait_for("return document.querySelector('[data-testid=title-card]')", 60)
    if look:
        time.sleep(TITLE_LOOK_S)
    s.execute(WATCH_KEY, "PageDown")
    s._r("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "\ue00f"}, {"type": "keyUp", "value": "\ue00f"}]}]})
    s._r("DELETE", "/actions")
    pressed = s.wait_for("return window.__key", 10) / 1000
    heard = heard_ms(recorder, pressed, lead_in)
    src = s.execute("return document.querySelector('[data-testid=service-audio]').currentSrc")
    if not src.startswith("http://127.0.0.1:") or "/cantado/" not in src:
        raise RuntimeError(f"the service played {src}, not the library's track")
    return heard


def bare_first_sound(s, url, recorder, lead_in):
    """The bare page opened: from its navigation start until the recording's start came out."""
    s.navigate("about:blank")
    wait_quiet(recorder)
    s.navigate(url)
    origin = s.execute("return performance.timeOrigin") / 1000
    s.wait_for("return window.__playing", 60)
    return heard_ms(recorder, origin, lead_in)


# The median round trip of each of the given bridge commands, called one at a time.
ROUND_TRIPS = """
const [calls, runs, done] = arguments;
const b = window.__DESKTOP_BRIDGE__;
(async () => {
  const out = [];
  for (const [cmd, args] of calls) {
    const times = [];
    for (let i = 0; i <= runs; i++) {
      const t0 = performance.now();
      await b.invoke(cmd, args);
      if (i > 0) times.push(performance.now() - t0);
    }
    times.sort((x, y) => x - y);
    out.push(times[Math.floor(times.length / 2)]);
  }
  done(out);
})().catch((e) => done(String(e)));
"""


def bench_first_sound(a):
    harness.ARGS = a
    # Hymn 25's sung sample recording: MPEG-2 layer III, 48 kbps mono.
    made = harness.make_recordings([25], ["cantado"], prefix="cantorio-bench-track-")
    site = tempfile.mkdtemp(prefix="cantorio-bench-bare-")
    # The run's own sound server: every program started from here plays into it.
    server = sound.SoundServer()
    os.environ.update(server.env)
    recorder = None
    try:
        recorder = server.record()
        name = harness.hymn_record(25)["mp3Filename"]
        track = os.path.join(made, "cantado", name)
        size = os.path.getsize(track)
        lead_in = sound.first_sound_in(track)
        shutil.copy(track, os.path.join(site, "track.mp3"))
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write(BARE_FIRST_SOUND)
        bare_site = static_server(site)
        base = bare_site.url

        def with_track(home):
            # Hard links of the one recording: regular files, as many as a full pack holds.
            for kind in KINDS:
                os.makedirs(os.path.join(home.library, kind))
            names = full_pack_names() if a.library == "full" else [("cantado", name)]
            for kind, file in names:
                os.link(track, os.path.join(home.library, kind, file))

        fresh, warm, calls, fresh_calls, typed, service, service_look = [], [], [], [], [], [], []
        trips = None
        bare_fresh, bare_warm = [], []
        try:
            for i in range(a.fresh):
                home = Home()
                try:
                    with_track(home)
                    p = Program(home)
                    try:
                        ms, c = type_25_enter(p, recorder, lead_in)
                        fresh.append(ms)
                        fresh_calls.append(c)
                        if i == 0:
                            for _ in range(a.runs):
                                back_to_finder(p.s)
                                ms, c = type_25_enter(p, recorder, lead_in)
                                warm.append(ms)
                                calls.append(c)
                                back_to_finder(p.s)
                                typed.append(type_25_enter(p, recorder, lead_in, PERSON_GAP_S)[0])
                            for _ in range(a.runs):
                                service.append(service_first_hymn(p, recorder, lead_in, look=False))
                                service_look.append(service_first_hymn(p, recorder, lead_in, look=True))
                            back_to_finder(p.s)
                            trips = p.s.execute_async(ROUND_TRIPS, [[cmd, args] for cmd, args in TRIP_COMMANDS], 20)
                    finally:
                        p.stop()
                finally:
                    home.cleanup()
                home = Home()
                driver = Driver(env=home.env())
                try:
                    s = driver.session(a.bare, ["about:blank"])
                    s.set_timeouts(script_ms=60000)
                    bare_fresh.append(bare_first_sound(s, base + "/", recorder, lead_in))
                    if i == 0:
                        for _ in range(a.runs):
                            bare_warm.append(bare_first_sound(s, base + "/", recorder, lead_in))
                    s.delete()
                finally:
                    driver.stop()
                    home.cleanup()
        finally:
            bare_site.stop()
    finally:
        if recorder:
            recorder.stop()
        server.stop()
        shutil.rmtree(made, ignore_errors=True)
        shutil.rmtree(site, ignore_errors=True)
    w, f, t = statistics.median(warm), statistics.median(fresh), statistics.median(typed)
    sv, sl = statistics.median(service), statistics.median(service_look)
    bw, bf = statistics.median(bare_warm), statistics.median(bare_fresh)
    library = f"a full library ({len(full_pack_names())} tracks)" if a.library == "full" else "hymn 25's track alone"
    print(f"offline library: {library}, hymn 25's track a {size}-byte "
          f"MPEG-2 layer III 48 kbps mono sample recording, its first sound {lead_in:.2f} s in")
    print("heard: the time until the recording's start came out of the sound server (PulseAudio, null sink)")
    print(f"25 + Enter on the finder, warm, keys back to back: {w:.0f} ms (median of {a.runs}, one profile)")
    print(f"the same typed as a person ({PERSON_GAP_S * 1000:.0f} ms between keys), warm: {t:.0f} ms "
          f"(median of {a.runs})")
    print(f"the same, first play of a fresh profile: {f:.0f} ms (median of {a.fresh} profiles)")
    print(f"a service's first hymn, PageDown on its title as soon as it shows: {sv:.0f} ms; "
          f"after a {TITLE_LOOK_S:.0f} s look at it: {sl:.0f} ms (medians of {a.runs})")
    print(f"reference, bare WebKitGTK view, page with an autoplaying <audio> of the same file: "
          f"{bw:.0f} ms warm, {bf:.0f} ms fresh (navigation start to the recording's start heard)")
    print(f"ratios to the bare page (goal <= 1.5): {w / bw:.2f} warm, {t / bw:.2f} warm typed as a person, "
          f"{f / bf:.2f} fresh; service {sv / bw:.2f} at once, {sl / bw:.2f} after a look")
    breakdown("warm", calls)
    if isinstance(trips, list):
        print("  bridge round trips alone, on the finder (median of 20): " +
              ", ".join(f"{cmd} {t:.1f} ms" for (cmd, _), t in zip(TRIP_COMMANDS, trips)))
    breakdown("fresh", fresh_calls)


def breakdown(what, runs):
    """Where the time goes: the median time after Enter of each media event, and of each
    bridge command and fetch, sent and answered, in the order of those medians."""
    steps = {}
    for r in runs:
        seen = {}
        for name, start, end in r:
            seen[name] = seen.get(name, 0) + 1
            key = name if seen[name] == 1 else f"{name} (#{seen[name]})"
            steps.setdefault(key, []).append((start, end))
    rows = []
    for key, times in steps.items():
        start = statistics.median(t[0] for t in times)
        ends = [t[1] for t in times if t[1] is not None]
        rows.append((start, key, statistics.median(ends) if ends else None, len(times)))
    for start, key, end, n in sorted(rows):
        seen_in = "" if n == len(runs) else f" (in {n} of {len(runs)} runs)"
        if end is None:
            print(f"  {what}, {key}: {start:.0f} ms after Enter{seen_in}")
        else:
            print(f"  {what}, {key}: sent at {start:.0f} ms, answered at {end:.0f} ms after Enter{seen_in}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["startup", "transfer", "firstsound"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--bare")
    parser.add_argument("--site")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--fresh", type=int, default=3, help="fresh profiles (firstsound)")
    parser.add_argument("--library", choices=["full", "one"], default="full", help="offline library (firstsound)")
    a = parser.parse_args()
    {"startup": bench_startup, "transfer": bench_transfer, "firstsound": bench_first_sound}[a.what](a)


if __name__ == "__main__":
    main()
