#!/usr/bin/env python3
"""End-to-end tests of the desktop program: the real window and web view with the real
front end embedded, driven by WebKitWebDriver. Run under `xvfb-run -a dbus-run-session`.

Each test gets a fresh program with a temporary HOME and XDG folders."""

import fcntl
import hashlib
import http.server
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (KINDS, LocalServer, PageServer, Program, WebDriverError, children,  # noqa: E402
                     close_like_the_user, engine_processes, eq, has_ended, main_window, wait_until)


def screen_pixel(path, x, y):
    """Saves the whole screen to `path` and returns the colour at (x, y) as (r, g, b)."""
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],"
                          f"%[fx:int(255*p{{{x},{y}}}.b)]", "info:"], capture_output=True, text=True, check=True)
    return tuple(int(v) for v in out.stdout.split(","))


# --- tests -----------------------------------------------------------------------------


def test_starts_on_the_finder(home):
    with Program(home) as p:
        p.s.wait_for("return location.pathname === '/online' && document.querySelector('[data-testid=\"finder\"]')", 60)
        eq(p.s.url(), "app://localhost/online", "start route")
        eq(p.s.execute("return typeof window.__DESKTOP_BRIDGE__"), "object", "bridge")
        eq(p.s.execute("return Object.keys(window.__DESKTOP_BRIDGE__).sort()"), ["invoke", "listen", "open"], "shape")
        # Secure context with working local storage.
        eq(p.s.execute("return [window.isSecureContext, location.origin]"), [True, "app://localhost"], "origin")
        rect = p.s.window_rect()
        eq((rect["width"], rect["height"]), (1280, 720), "initial size")
        # The window cannot be made smaller than it opens.
        try:
            p.s.set_window_rect(width=800, height=500)
        except WebDriverError:
            pass
        time.sleep(0.5)
        rect = p.s.window_rect()
        if rect["width"] < 1280 or rect["height"] < 720:
            raise AssertionError(f"window shrank to {rect}")
        p.s.wait_for("return document.fonts.status === 'loaded'", 10)
        time.sleep(1)
        p.s.screenshot(harness.screenshot_path("finder.png"))


def test_commands_and_rejections(home):
    os.makedirs(os.path.join(home.library, "cantado"))
    track = os.urandom(1_500_000)
    with open(os.path.join(home.library, "cantado", "007.mp3"), "wb") as f:
        f.write(track)
    with Program(home) as p:
        status = p.s.execute_async(
            "const done = arguments[0]; window.__DESKTOP_BRIDGE__.invoke('get_audio_status')"
            ".then((v) => done(JSON.stringify(v)), (e) => done('err ' + e));"
        )
        eq(
            status,
            json.dumps(
                {
                    "ready": False,
                    "cantadoCount": 1,
                    "instrumentalCount": 0,
                    "acapellaCount": 0,
                    "totalCount": 1,
                    "installedBytes": len(track),
                    "targetDir": home.library,
                    "foundDownloadZip": None,
                },
                separators=(",", ":"),
            ),
            "status record",
        )
        eq(p.invoke("get_audio_status", {"extra": 1})[0], "ok", "extra key ignored")
        eq(
            p.invoke("read_hymn_audio", {"hymnType": "cantado"}),
            ["err", "invalid args `filename` for command `read_hymn_audio`: "
                    "command read_hymn_audio missing required key filename"],
            "missing argument",
        )
        err = p.invoke("import_audio_zip", {"zipPath": 42})
        eq(err[0], "err", "wrong type")
        if not err[1].startswith("invalid args `zipPath` for command `import_audio_zip`: "):
            raise AssertionError(f"wrong-type text: {err[1]}")
        eq(p.invoke("get_audio_statuss"), ["err", "Command get_audio_statuss not found"], "unknown command")
        eq(
            p.invoke("plugin:dialog|message", {"message": "hola"}),
            ["err", "Command plugin:dialog|message not allowed"],
            "message dialog",
        )
        eq(
            p.invoke("plugin:window|set_title", {"value": "x"}),
            ["err", "Command plugin:window|set_title not allowed"],
            "window change",
        )
        eq(
            p.invoke("read_hymn_audio", {"hymnType": "instrumental", "filename": "007.mp3"})[1].split(": ")[0],
            "Archivo no encontrado",
            "command's own error",
        )

        # The track arrives as a Uint8Array with exactly the file's bytes.
        got = p.s.execute_async(
            """
            const done = arguments[0];
            window.__DESKTOP_BRIDGE__.invoke('read_hymn_audio', {hymnType: 'cantado', filename: '7.mp3'})
              .then(async (v) => {
                const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', v));
                const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
                done([v.constructor.name, v.length, hex]);
              }, (e) => done(['err', String(e)]));
            """
        )
        eq(got, ["Uint8Array", len(track), hashlib.sha256(track).hexdigest()], "track bytes")


def test_calls_reach_the_shell_whatever_the_page_does_to_its_events(home):
    """Calls go to the shell's world as events of the top window: a page script that
    replaces the event functions afterwards, or sends such events of its own, malformed,
    neither loses a call nor breaks the relay, and many calls at once each get their own
    answer."""
    with Program(home) as p:
        got = p.s.execute_async(
            """
            const done = arguments[0];
            const bridge = window.__DESKTOP_BRIDGE__;
            for (const detail of [null, 42, {id: 1}, 'no colon', ':{}', '-1:{}', '1.5:{}', '99999:not json'])
              window.dispatchEvent(new CustomEvent('cantorio-bridge-call', {detail}));
            window.dispatchEvent = () => true;
            window.CustomEvent = function () { throw new Error('replaced'); };
            EventTarget.prototype.dispatchEvent = () => true;
            const calls = Array.from({length: 20}, (_, i) =>
              bridge.invoke(i % 2 ? 'plugin:app|version' : 'plugin:app|name')
                .then((v) => [i, v], (e) => [i, 'err ' + e]));
            Promise.all([...calls, bridge.invoke('get_audio_statuss').then(() => 'ok', (e) => e)]).then(done);
            """
        )
        name, version = got[0][1], got[1][1]
        eq(got[:20], [[i, version if i % 2 else name] for i in range(20)], "each call its own answer")
        eq(got[20], "Command get_audio_statuss not found", "a rejection still comes back")
        eq(isinstance(name, str) and isinstance(version, str) and name != version, True, "name and version")


def test_progress_events_until_unlisten(home):
    pack = os.path.join(home.root, "pack.zip")
    with zipfile.ZipFile(pack, "w", zipfile.ZIP_DEFLATED) as z:
        for kind in KINDS:
            for n in range(1, 4):
                z.writestr(f"Pack/{kind}/{n:03d}.mp3", os.urandom(2000))
        z.writestr("Pack/portada.jpg", b"x")
    with Program(home) as p:
        result = p.s.execute_async(
            """
            const [zip, done] = arguments;
            const b = window.__DESKTOP_BRIDGE__;
            window.__seen = [];
            (async () => {
              const unlisten = await b.listen('audio-pack://progress', (e) => window.__seen.push(e));
              const status = await b.invoke('import_audio_zip', {zipPath: zip});
              await new Promise((r) => setTimeout(r, 300));
              const during = window.__seen.length;
              await unlisten();
              await b.invoke('import_audio_zip', {zipPath: zip});
              await new Promise((r) => setTimeout(r, 500));
              done({status, during, after: window.__seen.length, seen: window.__seen});
            })().catch((e) => done({error: String(e)}));
            """,
            pack,
        )
        if "error" in result:
            raise AssertionError(result["error"])
        eq(result["status"]["totalCount"], 9, "installed")
        seen = result["seen"]
        if result["during"] < 2:
            raise AssertionError(f"too few events: {seen}")
        eq(result["after"], result["during"], "no event after unlisten")
        eq(seen[0]["event"], "audio-pack://progress", "event name")
        eq(type(seen[0]["id"]), int, "listener id")
        eq(seen[0]["payload"], {"stage": "extracting", "processed": 0, "total": 10,
                                "message": "Extrayendo pistas de audio..."}, "first record")
        eq(seen[-1]["payload"], {"stage": "done", "processed": 9, "total": 9,
                                 "message": "Audios importados correctamente para uso sin internet."}, "last record")


def test_foreign_origins_reach_nothing(home):
    server = PageServer()
    p = Program(home)
    try:
        # A frame of another origin never loads.
        p.s.execute(
            "const f = document.createElement('iframe'); f.id = 'foreign'; f.src = arguments[0] + '/frame';"
            "document.body.appendChild(f);",
            server.url,
        )
        # A sandboxed frame (an opaque origin) sees neither the bridge nor the handler.
        probe = p.s.execute_async(
            """
            const done = arguments[0];
            window.addEventListener('message', (e) => { if (e.data && e.data.probe) done(e.data.probe); });
            const f = document.createElement('iframe');
            f.sandbox = 'allow-scripts';
            f.srcdoc = `<script>
              let parentBridge;
              try { parentBridge = typeof parent.__DESKTOP_BRIDGE__; } catch (e) { parentBridge = 'blocked'; }
              parent.postMessage({probe: {
                own: typeof window.__DESKTOP_BRIDGE__,
                handler: typeof (window.webkit && window.webkit.messageHandlers
                                 && window.webkit.messageHandlers.cantorio),
                parentBridge,
              }}, '*');
            <\\/script>`;
            document.body.appendChild(f);
            """
        )
        eq(probe, {"own": "undefined", "handler": "undefined", "parentBridge": "blocked"}, "sandboxed frame")
        time.sleep(1)
        eq(server.paths, [], "foreign frame requests")
        # The window itself does not leave the local origin.
        p.s.set_timeouts(page_load_ms=3000)
        try:
            p.s.navigate(server.url + "/top")
        except WebDriverError:
            pass  # the load it waits for never happens
        time.sleep(1)
        eq(p.s.url().startswith("app://localhost/"), True, "top-level navigation refused")
        eq(server.paths, [], "foreign page requests")
        eq(home.opened_urls(), [], "nothing opened without a click")

        # Links the user follows go to the system's browser.
        p.s.execute(
            "for (const [id, target] of [['ext-same', ''], ['ext-blank', '_blank']]) {"
            "  const a = document.createElement('a'); a.id = id; a.href = arguments[0] + '/' + id;"
            "  if (target) a.target = target; a.textContent = id;"
            "  a.style.cssText = 'position:fixed;left:10px;z-index:99999;display:block;padding:8px;background:#fff;"
            "top:' + (id === 'ext-same' ? 100 : 160) + 'px';"
            "  document.body.appendChild(a); }",
            server.url,
        )
        p.s.click(p.s.find("#ext-blank"))
        p.s.click(p.s.find("#ext-same"))
        wait_until(lambda: len(home.opened_urls()) >= 2, what="the system browser")
        eq(sorted(home.opened_urls()), [server.url + "/ext-blank", server.url + "/ext-same"], "opened externally")
        eq(p.s.url().startswith("app://localhost/"), True, "window stays on the local origin")
        eq(server.paths, [], "the window itself loaded nothing foreign")
    finally:
        p.stop()
        server.stop()


def test_file_dialog(home):
    chosen = os.path.join(home.root, "cantorio-audios.zip")
    with open(chosen, "wb") as f:
        f.write(b"PK\x05\x06" + bytes(18))
    with Program(home) as p:
        pid = p.pids()[0]

        def dialog_window():
            out = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Seleccionar"],
                capture_output=True, text=True, timeout=10,
            )
            return out.stdout.split()[0] if out.returncode == 0 and out.stdout.split() else None

        def focus(win):
            # No window manager under Xvfb: give the dialog the input focus directly; keys
            # then go through XTEST like a real keyboard's.
            subprocess.run(["xdotool", "windowfocus", "--sync", win], timeout=10)
            time.sleep(0.3)

        options = {
            "multiple": False,
            "directory": False,
            "title": "Seleccionar cantorio-audios.zip",
            "filters": [{"name": "Archivo ZIP de audios", "extensions": ["zip"]}],
        }
        opener = (
            "const [options] = arguments; window.__dialog = 'pending';"
            "window.__DESKTOP_BRIDGE__.open(options).then((r) => { window.__dialog = {result: r}; },"
            "  (e) => { window.__dialog = {error: String(e)}; });"
        )

        def answer(keys):
            """Opens the dialog, works it with `keys`, and returns what the page got. A key
            press that lands before the dialog takes it is tried again."""
            p.s.execute(opener, options)
            win = wait_until(dialog_window, what="the file dialog")
            for _ in range(3):
                focus(win)
                keys()
                try:
                    return p.s.wait_for("return window.__dialog !== 'pending' && window.__dialog", 8)
                except AssertionError:
                    if not dialog_window():
                        raise
            raise AssertionError("the dialog never answered")

        def type_path():
            subprocess.run(["xdotool", "key", "ctrl+l"], timeout=10)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "ctrl+a"], timeout=10)
            subprocess.run(["xdotool", "type", "--delay", "5", chosen], timeout=30)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "Return"], timeout=10)

        # Cancel: null.
        eq(answer(lambda: subprocess.run(["xdotool", "key", "Escape"], timeout=10)), {"result": None}, "cancel")
        # Choose a file by typing its path: the path as text.
        eq(answer(type_path), {"result": chosen}, "chosen")


def test_site_files_come_with_their_own_types(home):
    """Every file of the embedded site is served with its type from the one table: text
    with its character set, never a page's type for what is not a page."""
    expected = {
        "/": "text/html; charset=utf-8",
        "/robots.txt": "text/plain; charset=utf-8",
        "/sitemap.xml": "application/xml; charset=utf-8",
        "/sitemap.css": "text/css; charset=utf-8",
        "/srt/1.srt": "text/plain; charset=utf-8",
        "/data/himnos.json": "application/json",
        "/manifest.webmanifest": "application/manifest+json",
    }
    with Program(home) as p:
        got = p.s.execute_async(
            """
            const [paths, done] = arguments;
            Promise.all(paths.map(async (path) => {
              const r = await fetch(path);
              await r.arrayBuffer();
              return [path, r.status, r.headers.get('content-type')];
            })).then(done, (e) => done(String(e)));
            """,
            list(expected),
        )
        eq(got, [[path, 200, kind] for path, kind in expected.items()], "types")


def test_leftovers_go_unless_another_program_owns_them(home):
    """A killed download leaves its partial file and an interrupted installation its
    temporary one. While another program's download holds the library they stay; the
    next start with the library free removes them, before any operation."""
    data = os.path.dirname(home.library)
    leftovers = [os.path.join(data, "cantorio-audios.zip.part"), os.path.join(home.library, "cantado_001.mp3.0.tmp")]
    os.makedirs(home.library)
    for path in leftovers:
        with open(path, "wb") as f:
            f.write(b"left by a killed run")
    pack = os.path.join(home.root, "pack.zip")
    with zipfile.ZipFile(pack, "w") as z:
        z.writestr("cantado/001.mp3", b"x" * 1000)

    held = os.open(data, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with Program(home) as p:
            # The import waits for the start's sweep, then finds the library taken.
            eq(p.invoke("import_audio_zip", {"zipPath": pack}),
               ["err", "Ya hay una descarga o importacion de audios en curso."], "busy")
            eq([os.path.exists(path) for path in leftovers], [True, True], "kept while another program runs")
    finally:
        os.close(held)

    with Program(home):
        wait_until(lambda: not any(os.path.exists(path) for path in leftovers), timeout=15,
                   what="the leftovers to go at start")


def test_local_storage_survives_restart(home):
    with Program(home) as p:
        # Closed at once after the write.
        pid = p.pids()[0]
        p.s.execute("localStorage.setItem('cantorio-e2e', 'sigue aquí');")
        close_like_the_user(pid)
        wait_until(lambda: has_ended(pid), timeout=10, what="the process to end")
    with Program(home) as p:
        eq(p.s.execute("return localStorage.getItem('cantorio-e2e')"), "sigue aquí", "after restart")


# Settings a person changes on the page right before closing the program: (what, the change
# as the last act, a script returning what the next start shows, what it must show).
CHOOSE_INSTRUMENTAL = """
[...document.querySelectorAll('[role=menuitemcheckbox]')]
  .find((e) => e.textContent.includes('Instrumental')).click();
"""
SHOWN_MODE = "return document.querySelector('[data-testid=mode-menu]').getAttribute('aria-label')"
SHOWN_COLOUR = ("return [document.documentElement.classList.contains('light'),"
                " document.querySelector('[data-testid=color-mode-toggle]').getAttribute('aria-label')]")
SHOWN_RECENT = ("const r = document.querySelector('[data-testid=recent-hymns] li a');"
                " return r ? [...r.children].slice(0, 2).map((e) => e.textContent.trim()) : null")
RECENT_HYMN = 25


def choose_instrumental(p, base):
    p.s.click(p.s.find("[data-testid=mode-menu]"))
    p.s.wait_for("return document.querySelector('[role=menuitemcheckbox]')", 10)
    p.s.execute(CHOOSE_INSTRUMENTAL)


def switch_to_light(p, base):
    p.s.click(p.s.find("[data-testid=color-mode-toggle]"))


def play_a_hymn(p, base):
    # The hymn joins the recent list when its recording starts.
    p.s.execute(harness.OPEN_PRESENTER, base, RECENT_HYMN)
    p.s.wait_for("const a = document.querySelector('[data-testid=audio]'); return a && !a.paused", 60)


CLOSED_AT_ONCE = [
    ("the listening mode", choose_instrumental, SHOWN_MODE, "Modo de audio: Instrumental"),
    ("the colour mode", switch_to_light, SHOWN_COLOUR, [True, "Cambiar a modo oscuro"]),
    ("a recent hymn", play_a_hymn, SHOWN_RECENT, [str(RECENT_HYMN), harness.hymn_record(RECENT_HYMN)["title"]]),
]


def test_settings_changed_right_before_closing_are_kept(home):
    """A person changes a setting and closes the program with its close button at once: the
    next start shows the change, and the ones made before it."""
    # Every kind: the hymn is played in the listening mode the first case chose.
    recordings = harness.make_recordings([RECENT_HYMN], list(KINDS))
    server = harness.AudioServer(recordings)
    p = None
    try:
        p = Program(home)
        for i, (what, change, shown, expected) in enumerate(CLOSED_AT_ONCE):
            p.s.wait_for(harness.FINDER_MOUNTED, 60)
            pid = p.pids()[0]
            engines = children(pid)
            change(p, server.url)
            close_like_the_user(pid)
            # Once the program's process has ended, the program has ended: whatever of it
            # is left is ended too, as a session that ends (or a launcher) does.
            deadline = time.time() + 20
            while not has_ended(pid) and time.time() < deadline:
                time.sleep(0.005)
            eq(has_ended(pid), True, "the program ended")
            for engine in engines:
                if not has_ended(engine):
                    os.kill(engine, signal.SIGTERM)
            p.stop()
            p = Program(home)
            p.s.wait_for(harness.FINDER_MOUNTED + " && !!document.querySelector('[data-testid=mode-menu]')", 60)
            for earlier, _, earlier_shown, earlier_expected in CLOSED_AT_ONCE[:i + 1]:
                eq(p.s.execute(earlier_shown), earlier_expected, f"{earlier} after closing at once ({what} last)")
    finally:
        if p:
            p.stop()
        server.stop()
        shutil.rmtree(recordings, ignore_errors=True)


def test_gpu_off_reaches_the_engine(home):
    with Program(home, CANTORIO_DISABLE_GPU="0") as p:
        pid = p.pids()[0]
        engines = children(pid)
        envs = []
        if not engines:
            raise AssertionError("no engine processes")
        # The program's own /proc environ shows its start-up environment; the engine's
        # processes, started after the decision, show what they inherited.
        for child in engines:
            with open(f"/proc/{child}/environ", "rb") as f:
                envs.append(f.read().split(b"\0"))
        for env in envs:
            if b"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--disable-gpu" not in env:
                raise AssertionError("the engine's processes did not inherit --disable-gpu")
        eq(p.s.execute("return location.origin"), "app://localhost", "still renders")


def test_closing_the_window_ends_the_process(home):
    with Program(home) as p:
        pids = p.pids()
        eq(len(pids), 1, "one program process")
        close_like_the_user(pids[0])
        wait_until(lambda: has_ended(pids[0]), timeout=10, what="the process to end")


def test_the_page_cannot_close_the_window(home):
    with Program(home) as p:
        pid = p.pids()[0]
        p.s.execute("window.close();")
        time.sleep(1.5)
        eq(has_ended(pid), False, "the program still runs")
        eq(p.s.execute("return [location.origin, document.visibilityState]"), ["app://localhost", "visible"], "page")


def test_a_renderer_that_keeps_dying_shows_an_error(home):
    p = Program(home)
    pid = p.pids()[0]
    try:
        light = (246, 245, 244)  # the window's own background, behind the error
        point = (1200, 650)  # inside the 1280 x 720 window, away from any text

        def page_shown():
            return engine_processes(pid) and screen_pixel(os.path.join(home.root, "screen.png"), *point) != light

        # First death: the page is loaded again in a new renderer. The WebDriver session
        # ends with the renderer, so from here on the screen is what the test looks at.
        first = engine_processes(pid)
        eq(len(first), 1, "one renderer")
        os.kill(first[0], signal.SIGKILL)
        second = wait_until(lambda: [w for w in engine_processes(pid) if w not in first], timeout=30,
                            what="a new renderer")
        wait_until(page_shown, timeout=30, what="the page again")

        # Second death soon after: no new renderer, an error in the window instead.
        os.kill(second[0], signal.SIGKILL)
        time.sleep(4)
        eq(engine_processes(pid), [], "no renderer started again")
        eq(has_ended(pid), False, "the program still runs")
        shot = harness.screenshot_path("renderer-error.png") or os.path.join(home.root, "e.png")
        os.makedirs(os.path.dirname(shot), exist_ok=True)
        eq(screen_pixel(shot, *point), light, "the error view")

        # Its button has the focus: Enter tries again.
        subprocess.run(["xdotool", "windowfocus", "--sync", main_window(pid)], timeout=10)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Return"], timeout=10)
        wait_until(page_shown, timeout=30, what="the page after trying again")

        close_like_the_user(pid)
        wait_until(lambda: has_ended(pid), timeout=10, what="the process to end")
    finally:
        if not has_ended(pid):
            os.kill(pid, signal.SIGTERM)
        p.stop()


def test_closing_during_a_download_ends_cleanly(home):
    """Commands still running when the window closes must not reach the torn-down window:
    the program ends with status 0, not by a crash."""
    class Drip(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Length", str(64 << 20))
            self.end_headers()
            try:
                for _ in range(64 << 4):
                    self.wfile.write(bytes(64 << 10))
                    time.sleep(0.02)
            except OSError:
                pass

        def log_message(self, *a):
            pass

    server = LocalServer(Drip)
    # The driver starts this wrapper as the program, so its exit status can be read.
    status_file = os.path.join(home.root, "exit-status")
    wrapper = os.path.join(home.root, "program")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\n"{harness.ARGS.program}" "$@"\necho $? > "{status_file}"\n')
    os.chmod(wrapper, 0o755)
    p = Program(home, program=wrapper)
    try:
        program_pid = children(children(p.driver.proc.pid)[0])[0]
        p.s.execute(
            """
            const [url] = arguments;
            const b = window.__DESKTOP_BRIDGE__;
            window.__seen = 0;
            b.listen('audio-pack://progress', () => { window.__seen += 1; })
              .then(() => b.invoke('download_audio_pack', {url}));
            """,
            f"{server.url}/cantorio-audios.zip",
        )
        p.s.wait_for("return window.__seen >= 5", 30)
        close_like_the_user(program_pid)
        wait_until(lambda: os.path.exists(status_file) and open(status_file).read().strip(), timeout=20,
                   what="the program to end")
        eq(open(status_file).read().strip(), "0", "exit status")
    finally:
        p.stop()
        server.stop()


def test_delivered_program_fails_without_a_display(home):
    env = home.env()
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    out = subprocess.run([harness.ARGS.delivered], env=env, capture_output=True, text=True, timeout=60)
    eq(out.returncode, 101, "exit status")
    if not out.stderr.startswith("error while building the application: "):
        raise AssertionError(f"stderr: {out.stderr!r}")


def test_the_program_takes_the_descriptors_it_may(home):
    """Started with the common soft limit under a higher hard one, the program raises its
    soft limit to the hard one, so connections and files do not run it out at 1024."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard <= 256:
        print(f"  (hard limit {hard}: nothing to raise)")
        return
    expected = 65536 if hard == resource.RLIM_INFINITY else min(hard, 65536)
    proc = subprocess.Popen([harness.ARGS.delivered], env=home.env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (256, hard)))
    try:
        main_window(proc.pid, timeout=60)
        with open(f"/proc/{proc.pid}/limits") as f:
            line = next(line for line in f if line.startswith("Max open files"))
        eq(line.split()[3:5], [str(expected), str(hard) if hard != resource.RLIM_INFINITY else "unlimited"],
           "soft and hard limits on open files")
    finally:
        proc.terminate()
        proc.wait(timeout=30)


def main():
    return harness.run_suite(globals(), delivered_required=True)


if __name__ == "__main__":
    sys.exit(main())
