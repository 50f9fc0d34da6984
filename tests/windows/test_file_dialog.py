"""The Windows program's file-open dialog (the page's "Cargar ZIP desde USB") under
wine: it opens where the page asks, with the page's title, and hands back what the user
chose, in UTF-8 and with Windows' own paths, or nothing when the user cancels."""

import json
import os
import shutil
import subprocess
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


if __name__ == "__main__":
    unittest.main()
