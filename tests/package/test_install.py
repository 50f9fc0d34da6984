#!/usr/bin/env python3
"""Install, upgrade and removal of cantorio.deb on this machine, the way the
installation guide tells users: apt installs the package from its file, the installed
program starts and shows its page, a pack is installed into the user's library, a newer
package is installed over the old one, and removing the package leaves the user's data
alone. Run as root under `xvfb-run -a dbus-run-session` (see run.sh).

Local storage: the delivered program allows no automation, so the page's storage is
written and read back through the test build of the same sources (cantorio-automation),
which keeps its browsing data in the same per-user folder. The installed program runs on
that data before and after the upgrade; the test build then finds it intact."""

import argparse
import ctypes
import hashlib
import json
import os
import select
import signal
import struct
import subprocess
import sys
import time
import traceback
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import (IDENTIFIER, KINDS, MAIN_TITLE, Home, Program, descendants, eq, find_main_window,  # noqa: E402
                     wait_page_storage_written, wait_until)

ARGS = None

RECENT = [
    {"id": 25, "number": 25, "title": "Himno de prueba veinticinco", "playedAt": 1760000000000},
    {"id": 7, "number": 7, "title": "Himno de prueba siete", "playedAt": 1759990000000},
]
MODE = "instrumental"


def run(cmd, **kw):
    print("+ " + " ".join(cmd), flush=True)
    return subprocess.run(cmd, check=True, **kw)


def apt_install(deb):
    run(["apt-get", "install", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", os.path.abspath(deb)],
        env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def installed_version():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", "cantorio"],
                         capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.startswith("install ok installed"):
        return None
    return out.stdout.split()[-1]


def snapshot(home):
    """Path -> SHA-256 of every file under HOME. SQLite's write-ahead log and shared-memory
    files come and go as the web engine's last process checkpoints after the window
    closes; the databases themselves are compared."""
    out = {}
    for dirpath, _, files in os.walk(home.root):
        for name in files:
            path = os.path.join(dirpath, name)
            if name.endswith(("-wal", "-shm", "-journal")):
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                out[os.path.relpath(path, home.root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def make_pack(path):
    """A small audio pack as published: kind folders under a top folder, MP3 tracks."""
    tracks = {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for kind in KINDS:
            for n in (1, 7, 25):
                data = b"ID3\x03\x00\x00\x00\x00\x00\x00" + f"{kind} {n:03d}".encode() * 200
                z.writestr(f"cantorio-audios/{kind}/{n:03d}.mp3", data)
                tracks[f"{kind}/{n:03d}.mp3"] = hashlib.sha256(data).hexdigest()
        z.writestr("cantorio-audios/LEEME.txt", "pack de prueba")
    return tracks


def invoke(home, name, args=None):
    cmd = [ARGS.invoke, name] + ([json.dumps(args)] if args is not None else [])
    out = subprocess.run(cmd, env=home.env(), capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise AssertionError(f"{name} failed: {out.stdout} {out.stderr}")
    return json.loads(out.stdout)


def library_tracks(home):
    out = {}
    for kind in KINDS:
        folder = os.path.join(home.library, kind)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                out[f"{kind}/{name}"] = hashlib.sha256(f.read()).hexdigest()
    return out


def write_storage(home):
    with Program(home, program=ARGS.automation) as p:
        p.s.execute(
            "localStorage.setItem('cantorio_recent_hymns_v1', arguments[0]);"
            "localStorage.setItem('cantorio-modo', arguments[1]);",
            json.dumps(RECENT), MODE)
        wait_page_storage_written(home.root, RECENT[-1]["title"])
        wait_page_storage_written(home.root, MODE)


def read_storage(home):
    with Program(home, program=ARGS.automation) as p:
        return p.s.execute(
            "return [localStorage.getItem('cantorio_recent_hymns_v1'), localStorage.getItem('cantorio-modo')]")


# inotify, to see the installed program's page ask for the library status: listing a
# kind folder opens it.
IN_OPEN = 0x20
_libc = ctypes.CDLL("libc.so.6", use_errno=True)


class FolderOpens:
    def __init__(self, folder):
        self.fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or _libc.inotify_add_watch(self.fd, folder.encode(), IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def wait(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.time()))
            if ready:
                buf = os.read(self.fd, 4096)
                off = 0
                while off < len(buf):
                    _, mask, _, length = struct.unpack_from("iIII", buf, off)
                    off += 16 + length
                    if mask & IN_OPEN:
                        return True
        return False

    def close(self):
        os.close(self.fd)


def run_installed(home, shots, label):
    """Starts /usr/bin/cantorio as the user would, waits for its window and its page's
    first library status, takes a screenshot, and closes it."""
    opens = FolderOpens(os.path.join(home.library, "cantado"))
    proc = subprocess.Popen(["/usr/bin/cantorio"], env=home.env(), stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    try:
        # The window, by its title and its process: a window of another program with the
        # same title must not stand in for it.
        def find():
            if proc.poll() is not None:
                raise AssertionError(f"the installed program ended with {proc.returncode}: "
                                     f"{proc.stdout.read().decode(errors='replace')}")
            return find_main_window(proc.pid)

        window = wait_until(find, 60, "a window titled " + MAIN_TITLE)
        wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
        if f'"{IDENTIFIER}"' not in wm_class:
            raise AssertionError(f"WM_CLASS does not match the desktop entry: {wm_class}")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
        if "1280x720" not in geometry:
            raise AssertionError(f"window geometry: {geometry}")
        # The front end loaded and its desktop start-up asked for the library status.
        if not opens.wait(60):
            raise AssertionError("the installed program's page never asked for the library status")
        # The finder draws within seconds; on a busy machine the first frames can still be
        # the empty window, so look again until it shows or the time is up.
        shot = os.path.join(shots, f"installed-{label}.png")
        deadline = time.time() + 30
        colours = ""
        while True:
            time.sleep(3)
            subprocess.run(["/usr/bin/import", "-window", window, shot], check=False, timeout=60)
            if not os.path.exists(shot):
                break
            colours = subprocess.run(["/usr/bin/convert", shot, "-format", "%k", "info:"],
                                     capture_output=True, text=True).stdout.strip()
            if not colours.isdigit() or int(colours) >= 16 or time.time() > deadline:
                break
        if os.path.exists(shot):
            print(f"screenshot {shot}: {colours} colours", flush=True)
            if colours.isdigit() and int(colours) < 16:
                raise AssertionError(f"the window looks empty ({colours} colours): {shot}")
    finally:
        opens.close()
        children = descendants(proc.pid)[1:]
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for child in children:
            try:
                os.kill(child, signal.SIGTERM)
            except ProcessLookupError:
                pass


def check_installed(version):
    eq(installed_version(), version, "installed version")
    for path in ("/usr/lib/cantorio/cantorio", f"/usr/share/applications/{IDENTIFIER}.desktop",
                 f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml", "/usr/share/doc/cantorio/copyright",
                 "/usr/share/doc/cantorio/changelog.gz", f"/usr/share/icons/hicolor/48x48/apps/{IDENTIFIER}.png"):
        if not os.path.isfile(path):
            raise AssertionError(f"missing after install: {path}")
    eq(os.path.realpath("/usr/bin/cantorio"), "/usr/lib/cantorio/cantorio", "/usr/bin/cantorio")
    run(["desktop-file-validate", f"/usr/share/applications/{IDENTIFIER}.desktop"])
    # apt resolved what the program needs: no library of the executable is missing.
    ldd = subprocess.run(["ldd", "/usr/lib/cantorio/cantorio"], capture_output=True, text=True).stdout
    if "not found" in ldd:
        raise AssertionError("unresolved libraries:\n" + ldd)
    for dep in ("gstreamer1.0-plugins-good", "gstreamer1.0-libav", "libwebkit2gtk-4.1-0"):
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", dep], capture_output=True, text=True).stdout
        if not status.startswith("install ok installed"):
            raise AssertionError(f"dependency {dep} not installed: {status!r}")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True, help="the package to install first")
    parser.add_argument("--old-version", required=True)
    parser.add_argument("--new", required=True, help="the newer package installed over it")
    parser.add_argument("--new-version", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--automation", required=True)
    parser.add_argument("--screenshots", required=True)
    ARGS = parser.parse_args()
    os.makedirs(ARGS.screenshots, exist_ok=True)

    home = Home(prefix="cantorio-package-", xdg=False)
    passed = 0
    try:
        # Install from the file; apt resolves the dependencies.
        apt_install(ARGS.old)
        check_installed(ARGS.old_version)

        # A pack into the user's library, and the page's storage.
        pack = os.path.join(home.downloads, "cantorio-audios.zip")
        tracks = make_pack(pack)
        status = invoke(home, "import_audio_zip", {"zipPath": pack})
        eq(status["targetDir"], home.library, "library folder")
        eq(status["totalCount"], 9, "tracks installed")
        eq(library_tracks(home), tracks, "library contents")
        write_storage(home)

        # The installed program starts and shows its page.
        run_installed(home, ARGS.screenshots, ARGS.old_version)
        print("PASS installed program starts", flush=True)
        passed += 1

        # The newer package over the old one.
        apt_install(ARGS.new)
        check_installed(ARGS.new_version)
        run_installed(home, ARGS.screenshots, ARGS.new_version)
        eq(library_tracks(home), tracks, "library after the upgrade")
        eq(invoke(home, "get_audio_status")["totalCount"], 9, "status after the upgrade")
        stored = read_storage(home)
        eq(json.loads(stored[0]) if stored[0] else None, RECENT, "recent hymns after the upgrade")
        eq(stored[1], MODE, "listening mode after the upgrade")
        print("PASS upgrade keeps the library and the local storage", flush=True)
        passed += 1

        # Removing the package leaves the user's data alone.
        before = snapshot(home)
        if not any(k.startswith(os.path.join(".local", "share", IDENTIFIER, "webview")) for k in before):
            raise AssertionError("no browsing data under the per-user folder")
        run(["apt-get", "remove", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", "cantorio"],
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        eq(installed_version(), None, "installed after remove")
        if os.path.exists("/usr/lib/cantorio/cantorio") or os.path.lexists("/usr/bin/cantorio"):
            raise AssertionError("program files left after remove")
        eq(snapshot(home), before, "user data after remove")
        eq(library_tracks(home), tracks, "library after remove")
        print("PASS remove leaves the user's data", flush=True)
        passed += 1
        print(f"{passed} passed, 0 failed")
        return 0
    except Exception:
        traceback.print_exc()
        print(f"{passed} passed, 1 failed")
        return 1
    finally:
        home.cleanup()


if __name__ == "__main__":
    sys.exit(main())
