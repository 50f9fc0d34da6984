"""The Windows tests' view of their wine prefix: the programs they run in it (bounded
in time), its registry, the Unix paths of its Windows folders, and the helper programs
built for the tests (the stand-in msedge.exe, the window probe, the older installer).
run.sh sets up the prefix and the variables read here."""

import glob
import json
import os
import socket
import subprocess
import time

BUILD = os.environ.get("CANTORIO_WINDOWS_BUILD", "")
TOOLS = os.environ.get("CANTORIO_WINDOWS_TEST_TOOLS", "")
WINE = os.environ.get("CANTORIO_WINE", "wine")
WINESERVER = os.environ.get("CANTORIO_WINESERVER", "wineserver")

PRODUCT = "Cantorio Velmarista"
IDENTIFIER = "com.vantroska.cantorio"
VERSION = "2.1.0"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" "\\" + IDENTIFIER
APP_PATHS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe"
SESSION_KEY = r"HKCU\Volatile Environment"
STAND_IN_TITLE = "Edge stand-in"


def wait_until(predicate, seconds, step=0.1):
    """The predicate's first true value within `seconds`, else its last false one."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


class Prefix:
    """One wine prefix: WINEPREFIX, with HOME beside it so that wine's desktop folder
    is the test's and never the user's."""

    def __init__(self, path, home):
        self.path = path
        self.home = home

    def env(self, extra=None):
        env = dict(os.environ, WINEPREFIX=self.path, HOME=self.home, WINEDEBUG="-all")
        env.update(extra or {})
        return env

    def boot(self):
        os.makedirs(os.path.join(self.home, "Desktop"), exist_ok=True)
        self.run(["wineboot", "-i"], timeout=300)

    def run(self, args, extra_env=None, timeout=120):
        return subprocess.run([WINE, *args], env=self.env(extra_env), capture_output=True, text=True,
                              timeout=timeout)

    def start(self, args, extra_env=None):
        return subprocess.Popen([WINE, *args], env=self.env(extra_env), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def wait_idle(self, timeout=120):
        """Until every Windows process of the prefix has ended (uninstallers run a copy
        of themselves and return at once)."""
        subprocess.run([WINESERVER, "-w"], env=self.env(), timeout=timeout, check=False)

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.env(), timeout=60, check=False)

    # The registry, through wine's own reg.exe.
    def reg_add(self, key, name, value):
        name_args = ["/ve"] if name is None else ["/v", name]
        result = self.run(["reg", "add", key, *name_args, "/d", value, "/f"])
        assert result.returncode == 0, result.stdout + result.stderr

    def reg_delete(self, key):
        self.run(["reg", "delete", key, "/f"])

    def reg_values(self, key):
        """{name: value} of the key, or None when it does not exist."""
        result = self.run(["reg", "query", key])
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values

    # The user's folders, as Unix paths.
    def user_dir(self):
        users = [d for d in glob.glob(os.path.join(self.path, "drive_c", "users", "*"))
                 if os.path.basename(d) != "Public"]
        assert len(users) == 1, users
        return users[0]

    def roaming(self, *parts):
        return os.path.join(self.user_dir(), "AppData", "Roaming", *parts)

    def local(self, *parts):
        return os.path.join(self.user_dir(), "AppData", "Local", *parts)

    def desktop(self, *parts):
        return os.path.join(self.user_dir(), "Desktop", *parts)

    def start_menu(self, *parts):
        return self.roaming("Microsoft", "Windows", "Start Menu", "Programs", *parts)

    def windows_path(self, unix_path):
        """C:\\... for a path inside drive_c."""
        drive_c = os.path.join(self.path, "drive_c")
        relative = os.path.relpath(os.path.realpath(unix_path), os.path.realpath(drive_c))
        assert not relative.startswith(".."), unix_path
        return "C:\\" + relative.replace("/", "\\")

    def windows_user_path(self, unix_path):
        """C:\\users\\<name>\\... for a path under the user's folder, as Windows names it
        (the desktop and other folders are links on the Unix side)."""
        relative = os.path.relpath(unix_path, self.user_dir())
        return "C:\\users\\" + os.path.basename(self.user_dir()) + "\\" + relative.replace("/", "\\")

    # What a person sees.
    def probe_window(self, title, seconds, close=False):
        """The class and control texts of the visible top-level window with this title,
        or None when none appears within `seconds`; answers it when `close`."""
        args = [os.path.join(TOOLS, "window_probe.exe"), "wait", title, str(seconds)] + (["close"] if close else [])
        result = self.run(args, timeout=seconds + 60)
        if result.returncode != 0:
            return None
        return json.loads(result.stdout.strip().splitlines()[-1])

    def foreground_title(self):
        result = self.run([os.path.join(TOOLS, "window_probe.exe"), "foreground"], timeout=60)
        return json.loads(result.stdout.strip().splitlines()[-1])


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return True
    except OSError:
        return False
