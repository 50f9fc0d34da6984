"""The Windows program's file-open dialog (the page's "Cargar ZIP desde USB") under
wine: it opens where the page asks, with the page's title, and hands back what the user
chose, in UTF-8 and with Windows' own paths, or nothing when the user cancels."""

import json
import os
import shutil
import subprocess
import time
import unittest

from wine_env import BUILD, TOOLS, WINE, Prefix

PREFIX = Prefix(os.environ.get("WINEPREFIX", ""), os.environ.get("CANTORIO_WINE_HOME", ""))
PROBE = os.path.join(TOOLS, "file_dialog_probe.exe")
TITLE = "Cargar ZIP desde USB"


class FileDialogTest(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(PROBE):
            self.skipTest(f"{PROBE} was not built (the platform layer's Windows sources are missing)")
        self.folder = os.path.join(BUILD, "wine", "packs")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        for name in ("cantorio-audios ñ.zip", "segundo.zip"):
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(b"PK\x05\x06" + bytes(18))
        self.windows_folder = "Z:" + self.folder.replace("/", "\\")

    def choose(self, mode, answer):
        """The dialog's answer after `answer` (the probe's arguments) acted on it."""
        dialog = subprocess.Popen([WINE, PROBE, TITLE, mode, self.windows_folder], env=PREFIX.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            acted = PREFIX.run([os.path.join(TOOLS, "window_probe.exe"), *answer], timeout=120)
            self.assertEqual(acted.returncode, 0, "the dialog did not appear")
            out, _ = dialog.communicate(timeout=60)
        finally:
            if dialog.poll() is None:
                dialog.kill()
                dialog.wait(timeout=30)
        return json.loads(out.strip().splitlines()[-1])

    def test_answers(self):
        chosen = self.windows_folder + "\\cantorio-audios ñ.zip"
        cases = [
            ("one file from the starting folder", "single", ["fill", TITLE, "60", "cantorio-audios ñ.zip"], chosen),
            ("several files", "multiple", ["fill", TITLE, "60", '"cantorio-audios ñ.zip" "segundo.zip"'],
             [chosen, self.windows_folder + "\\segundo.zip"]),
            ("cancelled", "single", ["wait", TITLE, "60", "close"], None),
        ]
        for name, mode, answer, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.choose(mode, answer), expected)

    def test_in_front_of_another_programs_window(self):
        # The program's window is Edge's, in the foreground: the dialog opens in front of it.
        owner = "Ventana de otro programa"
        held = PREFIX.start([os.path.join(TOOLS, "window_probe.exe"), "hold", owner, "180"])
        dialog = None
        try:
            self.assertIsNotNone(PREFIX.probe_window(owner, 60), "the other program's window did not appear")
            self.assertTrue(wait_until(lambda: self.foreground() == owner, 30), "the other window is not in front")
            dialog = subprocess.Popen([WINE, PROBE, TITLE, "single", self.windows_folder, owner], env=PREFIX.env(),
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.assertIsNotNone(PREFIX.probe_window(TITLE, 60), "the dialog did not appear")
            # Owned by a window of its own program: Windows lets a dialog owned across programs
            # open behind (wine keeps no foreground lock, so only this shows it here).
            owner_of = PREFIX.run([os.path.join(TOOLS, "window_probe.exe"), "owner", TITLE, "30"], timeout=90)
            self.assertEqual(json.loads(owner_of.stdout.strip().splitlines()[-1]), {"owned": True, "ownProcess": True})
            self.assertTrue(wait_until(lambda: self.foreground() == TITLE, 10),
                            "the dialog opened behind: %r is in front" % self.foreground())
            PREFIX.probe_window(TITLE, 30, close=True)
            out, _ = dialog.communicate(timeout=60)
            self.assertEqual(json.loads(out.strip().splitlines()[-1]), None)
            # Answered, the foreground goes back to the program's window.
            self.assertTrue(wait_until(lambda: self.foreground() == owner, 10), "the front was not given back")
        finally:
            if dialog is not None and dialog.poll() is None:
                dialog.kill()
                dialog.wait(timeout=30)
            # Closed as its close button would: a window of a killed process stays behind in
            # wine's server and hangs every later probe that reads window titles.
            PREFIX.probe_window(owner, 10, close=True)
            try:
                held.wait(timeout=30)
            except subprocess.TimeoutExpired:
                held.kill()
                held.wait(timeout=30)

    def foreground(self):
        shown = PREFIX.run([os.path.join(TOOLS, "window_probe.exe"), "foreground"], timeout=60)
        return json.loads(shown.stdout.strip() or '""')


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


if __name__ == "__main__":
    unittest.main()
