"""The Windows program cantorio.exe under wine, with the stand-in msedge.exe registered
where Edge registers itself: the command line it opens its window with (the local
address with the run's token, its own profile folder, the window size, the rendering
switches of each environment), one running program per user (a second start brings the
window forward and ends), the program ending with its window, the Spanish path taken
when Edge is missing, and what a first start on a fresh profile leaves behind."""

import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from wine_env import (APP_PATHS_KEY, BUILD, IDENTIFIER, PRODUCT, SESSION_KEY, STAND_IN_TITLE, TOOLS,
                      UNINSTALL_KEY, Prefix, port_open, wait_until)

PREFIX = Prefix(os.environ.get("WINEPREFIX", ""), os.environ.get("CANTORIO_WINE_HOME", ""))
PROGRAM = os.path.join(BUILD, "cantorio.exe")
STAND_IN = os.path.join(TOOLS, "msedge.exe")
# The start page on the program's loopback server, the run's token in the fragment only.
WINDOW_ADDRESS = r"http://127\.0\.0\.1:(\d+)/[^#\s]*#(\S+)"
ADDRESS = re.compile("--app=" + WINDOW_ADDRESS + "$")
FIXED_SWITCHES = ["--window-size=1280,720", "--no-first-run", "--no-default-browser-check"]


class Run:
    """One start of the program with the stand-in recording into a fresh folder."""

    def __init__(self, prefix, extra_env=None):
        self.prefix = prefix
        self.folder = tempfile.mkdtemp(prefix="run-", dir=os.path.join(BUILD, "wine"))
        self.record = os.path.join(self.folder, "record.json")
        env = {"CANTORIO_STANDIN_RECORD": self.record}
        env.update(extra_env or {})
        self.process = prefix.start([PROGRAM], env)

    def argv(self, seconds=60):
        """The stand-in's command line, once it has been started."""
        if not wait_until(lambda: os.path.exists(self.record) or self.process.poll() is not None, seconds):
            raise AssertionError("the program did not start Edge within %d s" % seconds)
        if not os.path.exists(self.record):
            raise AssertionError("the program ended (status %s) without starting Edge" % self.process.poll())
        with open(self.record, encoding="utf-8") as f:
            return json.load(f)["argv"]

    def close_window(self):
        open(self.record + ".close", "w").close()

    def ended(self, seconds=30):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def finish(self):
        if self.process.poll() is None:
            self.close_window()
            if self.ended() is None:
                self.process.kill()
                self.process.wait(timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)


def stand_in_windows_path():
    """The stand-in on wine's Z: drive, which is the Unix root."""
    return "Z:" + STAND_IN.replace("/", "\\")


def register_stand_in(prefix):
    prefix.reg_add(APP_PATHS_KEY, None, stand_in_windows_path())


class ProgramTest(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(PROGRAM):
            self.skipTest(f"{PROGRAM} is missing: build it with `make windows`")
        register_stand_in(PREFIX)
        PREFIX.reg_add(SESSION_KEY, "SESSIONNAME", "Console")
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.finish()
        PREFIX.reg_add(SESSION_KEY, "SESSIONNAME", "Console")

    def start(self, extra_env=None):
        run = Run(PREFIX, extra_env)
        self.runs.append(run)
        return run

    def test_window_command_line_by_environment(self):
        # SESSIONNAME is the system's: wine sets it from the user's volatile environment.
        cases = [
            ("local session", "Console", {}, []),
            ("remote session", "RDP-Tcp#3", {}, ["--disable-gpu"]),
            ("own switch set empty", "Console", {"CANTORIO_DISABLE_GPU": ""}, ["--disable-gpu"]),
            ("user's engine switches win", "RDP-Tcp#3",
             {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": '--force-device-scale-factor=1 --lang="es ES"'},
             ["--force-device-scale-factor=1", "--lang=es ES"]),
        ]
        profile = "--user-data-dir=" + PREFIX.windows_user_path(PREFIX.local(IDENTIFIER, "EBWebView"))
        tokens = set()
        for name, session, env, rendering in cases:
            with self.subTest(name):
                PREFIX.reg_add(SESSION_KEY, "SESSIONNAME", session)
                run = self.start(env)
                argv = run.argv()
                self.assertEqual(argv[0].lower(), stand_in_windows_path().lower())
                address = ADDRESS.match(argv[1])
                self.assertIsNotNone(address, argv)
                self.assertTrue(port_open(int(address.group(1))), "nothing listens at " + argv[1])
                tokens.add(address.group(2))
                self.assertEqual(argv[2].lower(), profile.lower())
                self.assertEqual(argv[3:6], FIXED_SWITCHES)
                self.assertEqual(argv[6:], rendering)
                self.assertTrue(os.path.isdir(PREFIX.local(IDENTIFIER, "EBWebView")))

                # Closing the window ends the program.
                run.close_window()
                self.assertEqual(run.ended(), 0, "the program outlived its window")
        self.assertEqual(len(tokens), len(cases), "a token was used twice")

    def test_second_start_brings_the_window_forward_and_ends(self):
        first = self.start()
        first.argv()
        # Something else takes the foreground, as when the user switches away.
        other = PREFIX.start(["notepad"])
        try:
            # Notepad's own window, not the moment between two windows when nothing has the
            # foreground: a window that came up after the second start would take it back.
            self.assertTrue(wait_until(lambda: PREFIX.foreground_title() not in ("", STAND_IN_TITLE), 30),
                            "notepad did not take the foreground")
            second = self.start()
            self.assertEqual(second.ended(60), 0, "the second start did not end")
            self.assertFalse(os.path.exists(second.record), "the second start opened a window of its own")
            self.assertIsNone(first.process.poll(), "the running program ended")
            self.assertEqual(wait_until(lambda: PREFIX.foreground_title() == STAND_IN_TITLE, 30), True,
                             "the running window was not brought forward")
        finally:
            other.kill()
            other.wait(timeout=30)

    def test_window_handed_to_a_browser_already_running_on_the_profile(self):
        # An Edge of the program's profile left running (as after the program was ended
        # from the task manager): a new Edge hands the window to it and ends at once.
        profile = PREFIX.windows_user_path(PREFIX.local(IDENTIFIER, "EBWebView"))
        lingering_record = os.path.join(BUILD, "wine", "lingering.json")
        for path in (lingering_record, lingering_record + ".close"):
            if os.path.exists(path):
                os.remove(path)
        lingering = PREFIX.start([STAND_IN, "--user-data-dir=" + profile],
                                 {"CANTORIO_STANDIN_RECORD": lingering_record})
        try:
            self.assertTrue(wait_until(lambda: os.path.exists(lingering_record), 60))
            run = self.start()
            run.argv()
            # The stand-in the program started has handed over; the program stays with the
            # window of the running one.
            self.assertIsNone(run.ended(10), "the program ended while its window was open")
            open(lingering_record + ".close", "w").close()
            self.assertEqual(run.ended(), 0, "the program outlived its window")
        finally:
            if lingering.poll() is None:
                open(lingering_record + ".close", "w").close()
            lingering.wait(timeout=30)

    def test_installer_refuses_while_the_program_runs(self):
        setup = os.path.join(BUILD, "cantorio-setup.exe")
        if not os.path.isfile(setup):
            self.skipTest(f"{setup} is missing")
        run = self.start()
        run.argv()
        result = PREFIX.run([setup, "/S"], timeout=180)
        self.assertEqual(result.returncode, 2)
        self.assertIsNone(PREFIX.reg_values(UNINSTALL_KEY))
        self.assertIsNone(run.process.poll())

    def test_without_edge_the_default_browser_is_used(self):
        PREFIX.reg_delete(APP_PATHS_KEY)
        for variable in ("ProgramFiles(x86)", "ProgramFiles", "LocalAppData"):
            folder = PREFIX.run(["cmd", "/c", "echo %" + variable + "%"]).stdout.strip()
            edge = folder + "\\Microsoft\\Edge\\Application\\msedge.exe"
            found = PREFIX.run(["cmd", "/c", 'if exist "' + edge + '" echo yes'])
            self.assertNotIn("yes", found.stdout, folder)
        # wine hands web addresses to the Unix browsers it is given: here a recorder.
        browser = os.path.join(BUILD, "wine", "browser.sh")
        opened = os.path.join(BUILD, "wine", "browser-opened.txt")
        if os.path.exists(opened):
            os.remove(opened)
        with open(browser, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' % opened)
        os.chmod(browser, os.stat(browser).st_mode | stat.S_IXUSR)
        PREFIX.reg_add(r"HKCU\Software\Wine\WineBrowser", "Browsers", browser)

        run = self.start()
        dialog = PREFIX.probe_window(PRODUCT, 60, close=True)
        self.assertIsNotNone(dialog, "no message about Edge")
        self.assertEqual(dialog["class"], "#32770")
        self.assertIn("No se encontró Microsoft Edge en este equipo.\n\n"
                      "Cantorio Velmarista se abrirá en su navegador predeterminado.", dialog["texts"])

        self.assertTrue(wait_until(lambda: os.path.exists(opened) and os.path.getsize(opened) > 0, 30),
                        "the default browser was not opened")
        with open(opened) as f:
            address = re.fullmatch(WINDOW_ADDRESS, f.read().strip())
        self.assertIsNotNone(address)
        self.assertTrue(port_open(int(address.group(1))))

        # The address to open by hand, should the browser not show it (or be closed).
        window = PREFIX.probe_window(PRODUCT, 30, close=True)
        self.assertEqual(window["texts"], [
            "Cantorio Velmarista está abierto en su navegador. Si no lo ve, abra esta dirección en su navegador:",
            address.group(0),
            "Cierre esta ventana para terminar."])
        self.assertEqual(run.ended(), 0, "closing the window did not end the program")
        self.assertFalse(os.path.exists(run.record))


class FreshProfileTest(unittest.TestCase):
    """A user who never ran the program: a prefix of its own."""

    def setUp(self):
        if not os.path.isfile(PROGRAM):
            self.skipTest(f"{PROGRAM} is missing: build it with `make windows`")
        root = os.path.join(BUILD, "wine", "fresh")
        shutil.rmtree(root, ignore_errors=True)
        self.prefix = Prefix(os.path.join(root, "prefix"), os.path.join(root, "home"))
        self.prefix.boot()
        register_stand_in(self.prefix)

    def tearDown(self):
        self.prefix.stop()

    def test_first_start(self):
        run = Run(self.prefix)
        try:
            argv = run.argv(120)
            self.assertIsNotNone(ADDRESS.match(argv[1]))
            # The engine's data: the local folder named after the identifier.
            self.assertTrue(os.path.isdir(self.prefix.local(IDENTIFIER, "EBWebView")))
            # Reading the library's status creates nothing: the library appears with the
            # first installation, in the roaming folder.
            self.assertFalse(os.path.exists(self.prefix.roaming(IDENTIFIER, "cantorio")))
            run.close_window()
            self.assertEqual(run.ended(), 0)
        finally:
            run.finish()


if __name__ == "__main__":
    unittest.main()
