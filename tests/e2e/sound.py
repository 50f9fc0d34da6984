"""A sound server of the run's own for the desktop suites: PulseAudio with one null sink,
in a runtime folder and on a socket of its own (parallel runs never share one), whose
monitor is recorded while a test runs; and the level onsets that tell when sound came out
of the program, in wall-clock time, beside when its screen said the recording played.

WebKitGTK's GStreamer plays differently into a real sink than into none (no server at
all), so the program is always given this one."""

import array
import os
import shutil
import subprocess
import tempfile
import threading
import time
import wave

RATE = 44100
# The level is read in windows of this many samples (10 ms).
WINDOW = RATE // 100
# A window louder than this (peak, of 32767) is sound; the sink's silence is 0, and the
# quietest sample recording (the instrumental drone) peaks far above it.
LOUD = 600
SINK = "t"


def _wait(fn, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class SoundServer:
    """PulseAudio started for one run, a child of this process, with the null sink `t` as
    its default; `env` is what a client needs to reach it (and only it)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="cantorio-e2e-pulse-")
        self.socket = os.path.join(self.root, "native")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        client_conf = os.path.join(self.root, "client.conf")
        with open(client_conf, "w") as f:
            # A client that cannot reach this server must not start one of its own.
            f.write("autospawn = no\n")
        self.env = {"PULSE_SERVER": f"unix:{self.socket}", "PULSE_CLIENTCONFIG": client_conf}
        server_env = dict(os.environ, HOME=self.root, XDG_RUNTIME_DIR=runtime,
                          PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"),
                          PULSE_STATE_PATH=os.path.join(self.root, "state"), **self.env)
        server_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.log = open(os.path.join(self.root, "pulseaudio.log"), "w")
        # -n: none of the system's default modules (no hardware, no D-Bus, no session
        # login); as root PulseAudio only warns, without --system, and runs as this user.
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
             "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1",
             "-L", f"module-null-sink sink_name={SINK} rate={RATE}"],
            env=server_env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        try:
            _wait(lambda: self.proc.poll() is not None or self.pactl("info", check=False).returncode == 0,
                  20, "PulseAudio to answer")
            if self.proc.poll() is not None:
                raise AssertionError(f"PulseAudio ended: {self.log_text()}")
            self.pactl("set-default-sink", SINK)
        except Exception:
            self.stop()
            raise

    def client_env(self):
        return dict(os.environ, **self.env)

    def pactl(self, *args, check=True):
        return subprocess.run(["pactl", *args], env=self.client_env(), capture_output=True, text=True,
                              timeout=10, check=check)

    def log_text(self):
        try:
            with open(os.path.join(self.root, "pulseaudio.log")) as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def record(self):
        """Starts recording the sink's monitor (a Recorder, until its stop)."""
        return Recorder(self)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Recorder:
    """The sink's monitor as parec hands it over, with each 10 ms window's peak level and
    the wall-clock time it was played at."""

    def __init__(self, server):
        self.proc = subprocess.Popen(
            ["parec", f"--device={SINK}.monitor", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=10", "--raw"],
            env=server.client_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.peaks = array.array("i")  # one per window
        self.samples = 0
        # Wall time of sample 0: the earliest the arrivals allow (a chunk is never early).
        self.origin = float("inf")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        _wait(lambda: self.samples > WINDOW or self.proc.poll() is not None, 20, "the monitor to record")
        if self.proc.poll() is not None:
            raise AssertionError("parec ended")

    def _read(self):
        rest = b""
        pending = array.array("h")
        while True:
            chunk = self.proc.stdout.read1(8192)
            if not chunk:
                return
            arrived = time.time()
            data = rest + chunk
            cut = len(data) - len(data) % 2
            rest = data[cut:]
            pending.frombytes(data[:cut])
            with self.lock:
                self.samples += cut // 2
                self.origin = min(self.origin, arrived - self.samples / RATE)
                while len(pending) >= WINDOW:
                    self.peaks.append(max(max(pending[:WINDOW]), -min(pending[:WINDOW])))
                    del pending[:WINDOW]

    def now(self):
        """The wall time up to which the monitor has been read."""
        with self.lock:
            return self.origin + len(self.peaks) * WINDOW / RATE

    def _index(self, wall):
        return max(0, int((wall - self.origin) * RATE / WINDOW))

    def onset(self, after, before=None):
        """Wall time of the first sound after `after` (and before `before`), or None."""
        with self.lock:
            end = len(self.peaks) if before is None else min(len(self.peaks), self._index(before))
            for i in range(self._index(after), end):
                if self.peaks[i] > LOUD:
                    return self.origin + i * WINDOW / RATE
        return None

    def wait_onset(self, after, timeout):
        """The first sound after `after`, waited for up to `timeout` seconds; None if none came."""
        deadline = time.time() + timeout
        while True:
            found = self.onset(after)
            if found is not None or time.time() > deadline:
                return found
            time.sleep(0.05)

    def wait_heard(self, until, timeout=10):
        """Waits until the monitor has been read past wall time `until`."""
        _wait(lambda: self.now() >= until, timeout, "the monitor to catch up")

    def sounding(self, start, end):
        """Wall times of the windows with sound between `start` and `end`, read through."""
        self.wait_heard(end)
        with self.lock:
            return [self.origin + i * WINDOW / RATE
                    for i in range(self._index(start), min(len(self.peaks), self._index(end)))
                    if self.peaks[i] > LOUD]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.reader.join(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def first_sound_in(path, after=0.0):
    """Where the first sound (from `after` on) lies in a recording (MP3 or WAV), in seconds,
    by the same level and windows as the monitor's (each channel counts)."""
    wav = path
    folder = None
    if not path.endswith(".wav"):
        folder = tempfile.mkdtemp(prefix="cantorio-e2e-onset-")
        wav = os.path.join(folder, "decoded.wav")
        subprocess.run(["lame", "--quiet", "--decode", path, wav], check=True, stdout=subprocess.DEVNULL)
    try:
        with wave.open(wav) as w:
            rate, channels = w.getframerate(), w.getnchannels()
            samples = array.array("h", w.readframes(w.getnframes()))
        window = rate // 100 * channels
        for i in range(int(after * rate) * channels // window * window, len(samples), window):
            part = samples[i:i + window]
            if max(max(part), -min(part)) > LOUD:
                return i / channels / rate
        return None
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


# Every display frame from now on, the element's time and the wall clock it was drawn at,
# with whether the screen's play button said it played (`button`: its selector, whose
# aria-label "Pausar" says so).
WATCH_ELEMENT = """
const [selector, button] = arguments;
window.__clock = [];
const tick = () => {
  const a = document.querySelector(selector);
  if (a) {
    window.__clock.push({
      w: (performance.timeOrigin + performance.now()) / 1000, t: a.currentTime, paused: a.paused,
      src: a.currentSrc, playing: document.querySelector(button)?.getAttribute('aria-label') === 'Pausar',
    });
  }
  if (window.__clock.length < 20000) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def watch_element(session, selector, button):
    session.execute(WATCH_ELEMENT, selector, button)


def clock(session):
    return session.execute("return window.__clock")


def when_shown_at(frames, position):
    """The wall time at which the screen's time first reached `position` while it said the
    recording played, or None."""
    for before, f in zip([None] + frames[:-1], frames):
        if f["playing"] and not f["paused"] and f["t"] >= position:
            if before and not before["paused"] and before["t"] < position < f["t"]:
                # Between two frames: where the time crossed it.
                return before["w"] + (f["w"] - before["w"]) * (position - before["t"]) / (f["t"] - before["t"])
            return f["w"]
    return None


# How far apart the screen and the sound may be: the sink's latency and a loaded machine's
# late display frames.
BOUND = 0.8


def check_heard_as_shown(recorder, frames, position, what, after=None):
    """The recording's first sound (at `position` in it) came out when the screen showed its
    time reach it, within BOUND; and not before (from `after`, when given). `frames`: the
    display frames (see WATCH_ELEMENT), or a call that reads them, waited on until the
    screen's time is there."""
    read = frames if callable(frames) else (lambda: frames)
    deadline = time.time() + position + 20
    while (shown := when_shown_at(read(), position)) is None and callable(frames) and time.time() < deadline:
        time.sleep(0.1)
    if shown is None:
        raise AssertionError(f"{what}: the screen never showed {position:.2f} s playing")
    heard = recorder.wait_onset(shown - BOUND if after is None else after, BOUND + 5)
    if heard is None:
        raise AssertionError(f"{what}: no sound came out (the screen showed {position:.2f} s at {shown:.2f})")
    # The margin on this machine, for reading a run back.
    print(f"  {what}: heard {heard - shown:+.3f} s from the screen", flush=True)
    if abs(heard - shown) > BOUND:
        raise AssertionError(f"{what}: sound came {heard - shown:+.2f} s from the screen's {position:.2f} s")
    return heard


def check_silent(recorder, start, end, what):
    """No sound between wall times `start` and `end`."""
    loud = recorder.sounding(start, end)
    if loud:
        raise AssertionError(f"{what}: sound at {loud[0] - start:.2f} s of {end - start:.2f} s said paused")


def check_sounding(recorder, start, end, what, gap=0.15):
    """Sound all along between wall times `start` and `end` (for a recording with no pause
    in it): no silence longer than `gap`."""
    loud = [start] + recorder.sounding(start, end) + [end]
    longest = max(b - a for a, b in zip(loud, loud[1:]))
    if longest > gap:
        at = next(a for a, b in zip(loud, loud[1:]) if b - a == longest)
        raise AssertionError(f"{what}: {longest:.2f} s of silence from {at - start:.2f} s of {end - start:.2f} s")
