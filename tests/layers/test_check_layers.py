#!/usr/bin/env python3
"""The layer checker against small trees: one that keeps the rule with every kind of
backend (fixtures/downward), one with a wrong include in each file (fixtures/wrong_way).
"""

import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import check_layers  # noqa: E402

FIXTURES = HERE / "fixtures"

# Each file of fixtures/wrong_way and the part of the reason it must be given.
WRONG_WAY = {
    "shell/gtk/window.cpp": "one backend reaches into another",
    "shell/app_window/launcher.cpp": "one backend reaches into another",
    "platform/windows/utf16.cpp": "one backend reaches into another",
    "app/windows/main.cpp": "one backend reaches into another",
    "shell/bridge.cpp": "the layer's core reaches into its backend",
    "shell/site.cpp": "the layer's core reaches into its backend",
    "platform/files.cpp": "the layer's core reaches into its backend",
    "app/app.cpp": "from a core built for every system",
    "app/windows/paths.cpp": "a backend of another system",
    "shell/gtk/print.cpp": "a backend of another system",
    "shell/app_window/paths.cpp": "a backend of another system",
    "base/text.cpp": "runs back up",
    "platform/linux/menu.cpp": "runs back up",
    "http_server/server.cpp": "a sibling layer",
    "commands/table.cpp": "a sibling layer",
    "shell/assets.cpp": "outside the layers",
    "tools_like/x.cpp": "no layer",
}


def run_checker(tree):
    return subprocess.run([sys.executable, str(HERE / "check_layers.py"), str(tree)],
                          capture_output=True, text=True, timeout=60)


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_rule_passes(self):
        edges, faults = check_layers.check(FIXTURES / "downward")
        self.assertEqual(faults, [])
        # The backends are units of their own in the graph, not folded into their layer.
        for arrow in [("shell/gtk", "platform/linux"), ("app/windows", "shell/app_window"),
                      ("app/linux", "shell/gtk"), ("shell/gtk", "shell")]:
            self.assertIn(arrow, edges)
        self.assertEqual(run_checker(FIXTURES / "downward").returncode, 0)

    def test_each_wrong_include_is_found_with_its_reason(self):
        _, faults = check_layers.check(FIXTURES / "wrong_way")
        found = {}
        for fault in faults:
            file, _, why = fault.partition(": ")
            self.assertNotIn(file, found, f"{file} faulted twice: {faults}")
            found[file] = why
        self.assertEqual(set(found), set(WRONG_WAY))
        for file, reason in WRONG_WAY.items():
            with self.subTest(file=file):
                self.assertIn(reason, found[file])

    def test_the_command_fails_and_names_the_fault(self):
        result = run_checker(FIXTURES / "wrong_way")
        self.assertEqual(result.returncode, 1)
        self.assertIn('FAULT shell/gtk/window.cpp: #include "shell/app_window/launcher.h"', result.stdout)
        self.assertIn(f"{len(WRONG_WAY)} include(s) against the layer rule", result.stdout)


if __name__ == "__main__":
    unittest.main()
