"""The installer cantorio-setup.exe run silently under wine, as a user would run it:
what it installs (the program, the two shortcuts, the entry in the list of installed
programs with version 2.1.0), an upgrade over an older build that keeps the user's
library, and the uninstaller, which removes the program and keeps the library."""

import os
import shutil
import unittest

from wine_env import (BUILD, PRODUCT, TOOLS, UNINSTALL_KEY, VERSION, Prefix, read_file, wait_until,
                      write_file)

PREFIX = Prefix(os.environ.get("WINEPREFIX", ""), os.environ.get("CANTORIO_WINE_HOME", ""))
SETUP = os.path.join(BUILD, "cantorio-setup.exe")
# The same installer script built as version 2.0.0 around a different program file.
OLD_SETUP = os.path.join(TOOLS, "cantorio-setup-2.0.0.exe")
OLD_PROGRAM = os.path.join(TOOLS, "old-build", "cantorio.exe")

# One track in each place the program looks for a library: the roaming application-data
# folder (where it installs), the local one, and a "cantorio" folder beside the program.
TRACK = b"ID3\x03\x00\x00\x00\x00\x00\x00" + bytes(range(256)) * 4


def install_dir(*parts):
    return PREFIX.local("Programs", PRODUCT, *parts)


def library_folders():
    return [
        PREFIX.roaming("com.vantroska.cantorio", "cantorio"),
        PREFIX.local("com.vantroska.cantorio", "cantorio"),
        install_dir("cantorio"),
    ]


def library_tracks():
    return [os.path.join(folder, kind, name)
            for folder, kind, name in zip(library_folders(), ("cantado", "instrumental", "acapella"),
                                          ("001.mp3", "002.mp3", "003.mp3"))]


def run_installer(path):
    result = PREFIX.run([path, "/S"], timeout=180)
    PREFIX.wait_idle()
    return result


def uninstall():
    """Runs the quiet uninstall command of the entry, as the system's list would."""
    entry = PREFIX.reg_values(UNINSTALL_KEY)
    if entry is None:
        return
    command = entry["QuietUninstallString"]
    program, _, switches = command.rpartition('" ')
    PREFIX.run([program.strip('"'), *switches.split()], timeout=180)
    PREFIX.wait_idle()
    wait_until(lambda: PREFIX.reg_values(UNINSTALL_KEY) is None, 30)


def shortcuts():
    return [PREFIX.desktop(PRODUCT + ".lnk"), PREFIX.start_menu(PRODUCT + ".lnk")]


class InstallerTest(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(SETUP):
            self.skipTest(f"{SETUP} is missing: build it with `make windows`")
        uninstall()
        for folder in library_folders():
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(install_dir(), ignore_errors=True)

    def tearDown(self):
        uninstall()

    def assert_entry(self, version):
        entry = PREFIX.reg_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no entry in the list of installed programs")
        where = PREFIX.windows_user_path(install_dir())
        self.assertEqual(entry["DisplayName"], PRODUCT)
        self.assertEqual(entry["DisplayVersion"], version)
        self.assertEqual(entry["Publisher"], "vantroska")
        self.assertEqual(entry["InstallLocation"].lower(), where.lower())
        self.assertEqual(entry["DisplayIcon"].lower(), (where + "\\cantorio.exe,0").lower())
        self.assertEqual(entry["UninstallString"].lower(), f'"{where}\\uninstall.exe"'.lower())
        self.assertEqual(entry["QuietUninstallString"].lower(), f'"{where}\\uninstall.exe" /S'.lower())
        self.assertEqual(entry["NoModify"], "0x1")
        self.assertEqual(entry["NoRepair"], "0x1")
        self.assertGreater(int(entry["EstimatedSize"], 16), 0)

    def test_install_puts_program_shortcuts_and_entry(self):
        result = run_installer(SETUP)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_file(install_dir("cantorio.exe")), read_file(os.path.join(BUILD, "cantorio.exe")))
        self.assertTrue(os.path.isfile(install_dir("uninstall.exe")))
        program = PREFIX.windows_user_path(install_dir("cantorio.exe")).encode("utf-16-le")
        for shortcut in shortcuts():
            self.assertTrue(os.path.isfile(shortcut), shortcut)
            # A shell link names its target; NSIS writes it in UTF-16.
            self.assertIn(program.lower(), read_file(shortcut).lower(), shortcut)
        self.assert_entry(VERSION)

    def test_upgrade_replaces_the_program_and_keeps_the_library(self):
        self.assertEqual(run_installer(OLD_SETUP).returncode, 0)
        self.assert_entry("2.0.0")
        self.assertEqual(read_file(install_dir("cantorio.exe")), read_file(OLD_PROGRAM))
        for track in library_tracks():
            write_file(track, TRACK)

        self.assertEqual(run_installer(SETUP).returncode, 0)
        self.assert_entry(VERSION)
        self.assertEqual(read_file(install_dir("cantorio.exe")), read_file(os.path.join(BUILD, "cantorio.exe")))
        for track in library_tracks():
            self.assertEqual(read_file(track), TRACK, track)
        for shortcut in shortcuts():
            self.assertTrue(os.path.isfile(shortcut), shortcut)

    def test_uninstall_removes_the_program_and_keeps_the_library(self):
        self.assertEqual(run_installer(SETUP).returncode, 0)
        for track in library_tracks():
            write_file(track, TRACK)

        uninstall()
        self.assertIsNone(PREFIX.reg_values(UNINSTALL_KEY))
        for name in ("cantorio.exe", "uninstall.exe"):
            self.assertFalse(os.path.exists(install_dir(name)), name)
        for shortcut in shortcuts():
            self.assertFalse(os.path.exists(shortcut), shortcut)
        for track in library_tracks():
            self.assertEqual(read_file(track), TRACK, track)
        # The folder stays only for the library beside the program.
        self.assertEqual(os.listdir(install_dir()), ["cantorio"])

    def test_uninstall_without_a_library_leaves_no_folder(self):
        self.assertEqual(run_installer(SETUP).returncode, 0)
        uninstall()
        self.assertFalse(os.path.exists(install_dir()))


if __name__ == "__main__":
    unittest.main()
