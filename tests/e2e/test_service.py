#!/usr/bin/env python3
"""End-to-end tests of presenting an order of service in the real desktop program
(WebKitGTK, the real native commands and track server), driven with a clicker's keys as
the window receives them: one screen per press across the whole service, black, the keys
that must change nothing (F5, Escape, Tab), whatever holds the focus; with the offline
library's recordings (one hymn in low-rate mono MPEG-2 layer III, one in 44.1 kHz stereo),
the player jumps over the stanzas not chosen, checked on every display frame by the
visible screen, the lit word and the time shown; a hymn whose recording is missing goes on
by hand, its words screen by screen.

Run under `xvfb-run -a dbus-run-session`, with the same arguments as test_desktop.py."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sound  # noqa: E402
from harness import FINDER_MOUNTED, KINDS, OPEN_SERVICE, Program, closed_base, eq  # noqa: E402

# Three stanzas each, short: A sings 1 and 3 (a jump over 2); B sings 2 and 3 (its
# introduction, then a jump over 1). MISSING has no recording anywhere.
A, B, MISSING = 97, 484, 10
RECORDINGS = None  # the library's files, made once per run
LENGTHS = {}  # each hymn's recording, its length in seconds as the decoder reads it
PATHS = {}  # each hymn's recording in the library

SERVICE = {
    "id": "culto-escritorio",
    "title": "Culto del domingo",
    "date": "2027-01-10",
    "updatedAt": 1,
    "items": [
        {"key": "a", "number": A, "mode": "cantado", "stanzas": [1, 3], "note": ""},
        {"key": "b", "number": B, "mode": "acapella", "stanzas": [2, 3], "note": ""},
        {"key": "c", "number": MISSING, "mode": "cantado", "stanzas": None, "note": ""},
    ],
}

# WebDriver's codes of the keys a clicker sends.
KEY = {
    "PageDown": "\ue00f", "PageUp": "\ue00e", "ArrowRight": "\ue014", "ArrowLeft": "\ue012",
    "ArrowDown": "\ue015", "ArrowUp": "\ue013", "Space": "\ue00d", "F5": "\ue035",
    "Escape": "\ue00c", "Tab": "\ue004", "Shift": "\ue008",
}

# What the stage shows: the title card's text, or the screen's lines, and the lit word.
STAGE = """
const root = document.querySelector('[data-testid=service-stage]');
if (!root) return null;
const card = root.querySelector('[data-testid=title-card]');
const plain = root.querySelector('[data-testid=lyric-plain]');
const lines = plain ? plain.textContent.split(/\\r?\\n/).map((l) => l.trim()).filter(Boolean)
  : [...root.querySelectorAll('[data-testid=lyric-line]')].map((p) => p.textContent.replace(/\\s+/g, ' ').trim());
return {
  title: card ? [...card.children].map((c) => c.textContent.trim()).filter(Boolean).join(' ') : null,
  lines: card ? [] : lines,
  lit: root.querySelector('.lyric-word.is-current')?.textContent.trim() ?? null,
  black: Boolean(document.querySelector('[data-testid=service-black]')),
};
"""

# Every display frame from now on: the recording's time and source, the screen, the lit
# word and the time shown. The page's own frame callbacks run after this one, so a frame
# records what the frame before drew.
RECORD_FRAMES = """
window.__frames = [];
const audio = document.querySelector('[data-testid=service-audio]');
const tick = () => {
  const root = document.querySelector('[data-testid=service-stage]');
  if (root) {
    window.__frames.push({
      w: (performance.timeOrigin + performance.now()) / 1000,
      t: audio.currentTime, src: audio.currentSrc, paused: audio.paused,
      title: Boolean(root.querySelector('[data-testid=title-card]')),
      lines: [...root.querySelectorAll('[data-testid=lyric-line]')]
        .map((p) => p.textContent.replace(/\\s+/g, ' ').trim()),
      lit: root.querySelector('.lyric-word.is-current')?.textContent.trim() ?? null,
      time: document.querySelector('[data-testid=service-time]')?.textContent.trim() ?? '',
      button: document.querySelector('[data-testid=btn-service-play]')?.getAttribute('aria-label') ?? null,
    });
  }
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

TITLE_SHOWN = "return document.querySelector('[data-testid=title-card]')?.textContent.includes(arguments[0]) ?? false"


def record(number):
    return harness.hymn_record(number)


def sequence(number):
    return harness.data_file("frontend", "data", "sequences", f"{number}.sequence.json")


def lines_of(content):
    return [" ".join(line.split()) for line in re.split(r"\r?\n", content) if line.split()]


def stanza_entry(number, stanza):
    """The first sequence entry of a stanza."""
    rec = record(number)
    numbers = {v["id"]: v["number"] for v in rec["verses"]}
    return next(e for e in sequence(number) if numbers[e["verseId"]] == stanza)


def entry_lines(number, entry):
    verse = next(v for v in record(number)["verses"] if v["id"] == entry["verseId"])
    return lines_of(next(c for c in verse["contents"] if c["id"] == entry["verseContentId"])["content"])


def title_of(number):
    return f"{number} {record(number)['title']}"


def make_library():
    """<kind>/<file> of A's sung recording (the sample, MPEG-2 48 kbps mono) and B's a
    cappella one (the sample decoded and encoded again at 44.1 kHz stereo)."""
    samples = harness.make_recordings([A, B], ["cantado"])
    out = tempfile.mkdtemp(prefix="cantorio-e2e-service-")
    try:
        for kind in KINDS:
            os.makedirs(os.path.join(out, kind))
        name_a, name_b = record(A)["mp3Filename"], record(B)["mp3Filename"]
        shutil.copy(os.path.join(samples, "cantado", name_a), os.path.join(out, "cantado", name_a))
        wav, wide = os.path.join(out, "b.wav"), os.path.join(out, "b-wide.wav")
        for cmd in (["lame", "--quiet", "--decode", os.path.join(samples, "cantado", name_b), wav],
                    ["sox", wav, "-r", "44100", "-c", "2", wide],
                    ["lame", "--quiet", "-m", "s", "-b", "128", wide, os.path.join(out, "acapella", name_b)]):
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        for number, path in ((A, os.path.join(out, "cantado", name_a)), (B, os.path.join(out, "acapella", name_b))):
            PATHS[number] = path
            subprocess.run(["lame", "--quiet", "--decode", path, wav], check=True, stdout=subprocess.DEVNULL)
            LENGTHS[number] = float(subprocess.run(["soxi", "-D", wav], check=True, capture_output=True,
                                                   text=True).stdout)
        os.remove(wav)
        os.remove(wide)
    finally:
        shutil.rmtree(samples, ignore_errors=True)
    return out


def open_service(home, query):
    shutil.copytree(RECORDINGS, home.library, dirs_exist_ok=True)
    p = Program(home)
    try:
        p.s.wait_for(FINDER_MOUNTED)
        p.s.execute(OPEN_SERVICE, SERVICE, closed_base(), query)
        p.s.wait_for("return document.querySelector('[data-testid=service-present]')")
    except Exception:
        p.stop()
        raise
    return p


def stage(p):
    return p.s.execute(STAGE)


def press(p, *keys):
    """A key (or a chord, its keys held in order) pressed in the window, as a clicker does;
    then two display frames for the page to draw it."""
    down = [{"type": "keyDown", "value": KEY.get(k, k)} for k in keys]
    up = [{"type": "keyUp", "value": KEY.get(k, k)} for k in reversed(keys)]
    p.s._r("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": down + up}]})
    p.s._r("DELETE", "/actions")
    p.s.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))")


def shown(p):
    s = stage(p)
    return s["title"] or s["lines"]


# --- tests -----------------------------------------------------------------------------


def test_clicker_keys_move_the_service_by_hand_wherever_the_focus_is(home):
    """By hand: the title screens first, one screen per press across the service and back;
    B and "." black; F5, Shift+F5, Escape and Tab neither reload nor leave nor move; with the
    focus on one of the page's buttons the keys still move the service, never the button."""
    with open_service(home, f"culto={SERVICE['id']}&mano=1") as p:
        eq(p.s.execute("return document.querySelector('[data-testid=service-title]').textContent.trim()"),
           SERVICE["title"], "the service's title")
        eq(shown(p), title_of(A), "first screen")
        walk = []
        for key in ("PageDown", "ArrowRight", "ArrowDown", "Space", "PageDown", "PageDown"):
            press(p, key)
            walk.append(stage(p))
        eq([s["title"] or s["lines"] for s in walk], [
            entry_lines(A, stanza_entry(A, 1)),
            entry_lines(A, stanza_entry(A, 3)),  # stanza 2 is not sung
            title_of(B),
            entry_lines(B, stanza_entry(B, 2)),  # nor stanza 1 of this one
            entry_lines(B, stanza_entry(B, 3)),
            title_of(MISSING),
        ], "one screen per press")
        eq([s["lit"] for s in walk], [None] * 6, "by hand no word is lit")
        for key in ("PageUp", "ArrowLeft", "ArrowUp"):
            press(p, key)
        eq(shown(p), title_of(B), "back three screens")

        press(p, "b")
        eq(stage(p)["black"], True, "B blacks the screen")
        press(p, ".")
        eq(stage(p)["black"], False, "\".\" brings it back")

        p.s.execute("window.__stillHere = true")
        before = stage(p)
        for chord in (("F5",), ("Shift", "F5"), ("Escape",), ("Tab",)):
            press(p, *chord)
            eq(stage(p), before, f"{'+'.join(chord)} changes nothing")
        time.sleep(0.5)
        eq(p.s.execute("return window.__stillHere === true && location.pathname + location.search"),
           f"/culto/presentar?culto={SERVICE['id']}&mano=1", "no reload, no leaving")

        # The focus on a button of the page: Space and the arrows move the service, and the
        # button is not pressed (its dialog stays shut).
        p.s.execute("document.querySelector('[data-testid=btn-clicker-test]').focus()")
        press(p, "Space")
        eq(shown(p), entry_lines(B, stanza_entry(B, 2)), "Space with a button focused")
        press(p, "ArrowRight")
        eq(shown(p), entry_lines(B, stanza_entry(B, 3)), "an arrow with a button focused")
        press(p, "Tab")
        eq(p.s.execute("return document.querySelector('[data-testid=clicker-test]')"), None,
           "the focused button's dialog stays shut")
        eq(p.s.execute("return document.activeElement?.dataset.testid ?? null"), "btn-clicker-test",
           "Tab left the focus where it was")


def check_hymn_frames(frames, number, kind, skipped):
    """The frames while `number`'s recording of `kind` played: from the library's track
    server; the skipped stanza never heard nor shown; each frame shows the screen and the
    word sung at its time (or at the frame before's, which it may still show); after the
    jump, the next chosen stanza with its words lit as sung and the time shown."""
    own = [f for f in frames if f"/{kind}/" in f["src"] and not f["paused"]]
    if len(own) < 30:
        raise AssertionError(f"{number}: {len(own)} frames while playing")
    for f in own:
        if not re.match(r"http://127\.0\.0\.1:\d+/[0-9a-f]{64}/" + kind + "/", f["src"]):
            raise AssertionError(f"{number}: playing from {f['src']}, not the library")
    seq = sequence(number)
    jump_from = stanza_entry(number, skipped)["timestamp"]
    jump_to = stanza_entry(number, skipped + 1)["timestamp"]
    skipped_lines = entry_lines(number, stanza_entry(number, skipped))
    heard = [f["t"] for f in own if jump_from + 0.1 <= f["t"] < jump_to - 0.05]
    if heard:
        raise AssertionError(f"{number}: the skipped stanza played at {heard[:5]}")
    if not any(f["t"] >= jump_to + 0.5 for f in own):
        raise AssertionError(f"{number}: never played past the jump to {jump_to}")
    cues = [(start, text) for _, start, text in harness.read_cues(number)]

    def entry_at(t):
        started = [e for e in seq if e["timestamp"] <= t]
        return started[-1] if started else None

    def word_at(t):
        entry = entry_at(t)
        cue = [c for c in cues if c[0] <= t]
        return cue[-1][1] if cue and entry and cue[-1][0] >= entry["timestamp"] - 0.05 else None

    # A time between the jump's start and its landing shows what was shown before it.
    def held(t):
        return jump_from - 0.001 if jump_from <= t < jump_to else t

    wrong = []
    for i, f in enumerate(own):
        if f["lines"] == skipped_lines:
            wrong.append(f"skipped stanza shown at {f['t']:.3f}")
        times = [held(f["t"]), held(own[i - 1]["t"] if i else f["t"])]
        if entry_at(min(times)) is None:
            continue
        if f["lines"] not in [entry_lines(number, entry_at(t)) for t in times]:
            wrong.append(f"screen {f['lines'][:1]} at {f['t']:.3f}")
        if f["lit"] not in [word_at(t) for t in times]:
            wrong.append(f"word {f['lit']!r} at {f['t']:.3f}, sung {[word_at(t) for t in times]}")
    if wrong:
        raise AssertionError(f"{number}: {len(wrong)} of {len(own)} frames wrong: {wrong[:6]}")
    landed = [f for f in own if f["t"] > jump_to + 0.5 and f["lit"]]
    eq(landed[0]["lines"], entry_lines(number, stanza_entry(number, skipped + 1)), f"{number}: after the jump")
    if not any(text == landed[0]["lit"] and start >= jump_to - 0.05 for start, text in cues):
        raise AssertionError(f"{number}: lit {landed[0]['lit']!r} after the jump is no word of the stanza sung")
    secs = int(landed[0]["t"])
    if not re.match(rf"^00:({secs:02d}|{max(0, secs - 1):02d}) / ", landed[0]["time"]):
        raise AssertionError(f"{number}: time shown {landed[0]['time']!r} at {landed[0]['t']:.2f} s")
    # The play button says what the recording does: it plays on after the jump.
    after = [f for f in own if f["t"] > jump_to + 0.5]
    eq({f["button"] for f in after}, {"Pausar"}, f"{number}: the play button after the jump")
    # The recording's length beside it, in both encodings, once it plays.
    total = int(LENGTHS[number])
    totals = {f["time"].split(" / ")[-1] for f in own[len(own) // 10:]}
    eq(totals, {f"00:{total:02d}"}, f"{number}: length shown")


def first_heard(number, skipped):
    """Where the first sound the service plays of `number` lies in its recording: the first
    in the file, unless that lies in the stanza skipped."""
    at = sound.first_sound_in(PATHS[number])
    skip_from = stanza_entry(number, skipped)["timestamp"]
    skip_to = stanza_entry(number, skipped + 1)["timestamp"]
    return sound.first_sound_in(PATHS[number], skip_to) if skip_from <= at < skip_to else at


def check_heard(recorder, frames, number, kind, skipped, pressed):
    """The press on the title started `number`'s recording at once, and its first sound came
    out when the screen's time reached it."""
    own = [dict(f, playing=f["button"] == "Pausar") for f in frames if f"/{kind}/" in f["src"]]
    position = first_heard(number, skipped)
    heard = sound.check_heard_as_shown(recorder, own, position, f"{number}", after=pressed)
    # The introduction before it plays from the press (a jump may come in between).
    late = heard - pressed - position
    if late > START_BOUND:
        raise AssertionError(f"{number}: its sound at {position:.2f} s came {late:.2f} s late after the press")


def expect_start(recorder, number, skipped, pressed):
    """Sound comes out within START_BOUND of when the recording, started by the press, has it."""
    due = first_heard(number, skipped)
    if recorder.wait_onset(pressed, due + START_BOUND) is None:
        raise AssertionError(f"{number}: no sound within {due + START_BOUND:.1f} s of the press"
                             f" (its first at {due:.2f} s in the recording)")


# How long after a press a recording on its title may take to start on a loaded machine.
START_BOUND = 2.0
# How long the operator stays on a title screen before the press: longer than START_BOUND.
TITLE_WAIT = 3.5


def test_with_the_library_the_chosen_stanzas_play_and_the_missing_hymn_goes_by_hand(home):
    """A clicker press starts each hymn's library recording under its title, heard at once
    from the sound server as the screen shows it; the player jumps over the stanza not
    chosen, checked frame by frame; at each hymn's end the next waits on its title, silent;
    the hymn with no recording anywhere goes on by hand."""
    with open_service(home, f"culto={SERVICE['id']}") as p, harness.SOUND.record() as recorder:
        eq(shown(p), title_of(A), "first screen")
        p.s.execute(RECORD_FRAMES)
        # The operator waits on the first title a while, its recording made ready under it.
        p.s.wait_for("return document.querySelector('[data-testid=service-audio]').readyState >= 1", 30)
        time.sleep(TITLE_WAIT)
        pressed_a = time.time()
        press(p, "PageDown")
        expect_start(recorder, A, 2, pressed_a)
        p.s.wait_for(TITLE_SHOWN, 60, record(B)["title"])
        still = time.time()
        time.sleep(TITLE_WAIT)
        waiting = p.s.execute("const a = document.querySelector('[data-testid=service-audio]');"
                              "return {paused: a.paused, t: a.currentTime}")
        eq(waiting["paused"], True, f"{B} waits on its title")
        if waiting["t"] > 0.1:
            raise AssertionError(f"{B} waits at its start, not at {waiting['t']}")
        eq(shown(p), title_of(B), "the next hymn's title")
        sound.check_silent(recorder, still + sound.BOUND, time.time(), f"{B} waiting on its title")

        pressed_b = time.time()
        press(p, "PageDown")
        expect_start(recorder, B, 1, pressed_b)
        p.s.wait_for(TITLE_SHOWN, 60, record(MISSING)["title"])
        frames = p.s.execute("return window.__frames")
        kept = harness.screenshot_path("service-frames.json")
        if kept:
            # The frames beside the screenshots, to read a failure back.
            os.makedirs(os.path.dirname(kept), exist_ok=True)
            with open(kept, "w", encoding="utf-8") as f:
                json.dump(frames, f)
        check_heard(recorder, frames, A, "cantado", 2, pressed_a)
        check_heard(recorder, frames, B, "acapella", 1, pressed_b)
        check_hymn_frames(frames, A, "cantado", 2)
        check_hymn_frames(frames, B, "acapella", 1)

        p.s.wait_for("return document.querySelector('[data-testid=service-hand-note]')", 30)
        eq(p.s.execute("return document.querySelector('[data-testid=service-hand-note]').textContent.trim()"),
           "Sin grabación: este himno se presenta a mano", "the missing recording's note")
        press(p, "PageDown")
        eq(shown(p), entry_lines(MISSING, sequence(MISSING)[0]), "its first screen, by hand")
        eq(stage(p)["lit"], None, "no word lit by hand")


def test_a_recording_standing_at_a_later_screen_plays_from_there_when_asked(home):
    """Back from B's title to A's last screen: A's recording is made ready standing where that
    screen begins and waits there, silent; the play button then starts it at once, from
    there, heard as the screen shows it."""
    with open_service(home, f"culto={SERVICE['id']}") as p, harness.SOUND.record() as recorder:
        p.s.execute(RECORD_FRAMES)
        p.s.execute("document.querySelectorAll('[data-testid=service-list-item]')[1].click()")
        p.s.wait_for(TITLE_SHOWN, 10, record(B)["title"])
        press(p, "PageUp")
        eq(stage(p)["title"], None, "A's last screen, no title")
        # Where that screen begins, as the service's own plan has it: where the element stands.
        at = p.s.wait_for("const a = document.querySelector('[data-testid=service-audio]');"
                          "return a.readyState >= 1 && a.currentSrc.includes('/cantado/') && !a.seeking"
                          " && a.currentTime > arguments[0] ? a.currentTime : null", 30,
                          stanza_entry(A, 3)["timestamp"] - 0.01)
        if not any(abs(e["timestamp"] - at) < 0.05 for e in sequence(A)):
            raise AssertionError(f"A stands at {at}, no screen's start")
        still = time.time()
        time.sleep(TITLE_WAIT)
        sound.check_silent(recorder, still, time.time(), "standing at A's last screen")
        due = sound.first_sound_in(PATHS[A], at) - at
        pressed = time.time()
        p.s.click(p.s.find("[data-testid=btn-service-play]"))
        if recorder.wait_onset(pressed, due + START_BOUND) is None:
            raise AssertionError(f"no sound within {due + START_BOUND:.1f} s of the play button")
        p.s.wait_for("return document.querySelector('[data-testid=service-audio]').currentTime > arguments[0]",
                     10, at + due + 0.5)
        frames = [dict(f, playing=f["button"] == "Pausar") for f in p.s.execute("return window.__frames")
                  if "/cantado/" in f["src"]]
        # Until its metadata is there again the element reports 0, where nothing plays.
        early = [f["t"] for f in frames if not f["paused"] and 0.05 < f["t"] < at - 0.05]
        if early:
            raise AssertionError(f"played from before the screen's start: {early[:5]}")
        sound.check_heard_as_shown(recorder, frames, at + due, "from A's last screen", after=pressed)


def main():
    global RECORDINGS
    harness.parse_args()
    RECORDINGS = make_library()
    try:
        return harness.run_suite(globals())
    finally:
        shutil.rmtree(RECORDINGS, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
