#!/usr/bin/env python3
"""The layer rule of the native sources: every quoted include under src/ points down.

Each top-level folder of src/ is one layer. A file may include its own layer and the
layers below it; layers on one line are siblings and may not include each other. A
layer's platform backends (shell/gtk, platform/linux, ...) may include their layer's
core, while the core includes none of them and no backend includes another.

Prints the layer graph (with how many includes run along each arrow) and every include
that breaks the rule; exits 1 when there is one. `--self-test` checks the checker on
small trees.
"""

import re
import sys
import tempfile
from collections import Counter
from pathlib import Path

# Top to bottom.
LAYERS = [
    ["app"],
    ["network_share"],
    ["commands", "shell"],
    ["track_server"],
    ["audio_pack", "http_server"],
    ["platform"],
    ["base"],
]
BACKENDS = {"shell": {"gtk", "win32"}, "platform": {"linux", "win32"}}

RANK = {name: len(LAYERS) - i for i, line in enumerate(LAYERS) for name in line}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in"}


def unit_of(parts):
    """(layer, backend or None) of a path given as parts relative to src/."""
    layer = parts[0]
    backend = parts[1] if len(parts) > 2 and parts[1] in BACKENDS.get(layer, ()) else None
    return layer, backend


def label(unit):
    return unit[0] if unit[1] is None else f"{unit[0]}/{unit[1]}"


def problem(src_unit, dst_unit):
    """Why an include from src_unit to dst_unit breaks the rule, or None."""
    (src_layer, src_backend), (dst_layer, dst_backend) = src_unit, dst_unit
    if src_layer not in RANK:
        return "sits in a folder that is no layer"
    if dst_layer not in RANK:
        return "includes a path outside the layers (write it from src/, e.g. \"shell/bridge.h\")"
    if src_layer == dst_layer:
        if dst_backend is not None and dst_backend != src_backend:
            if src_backend is None:
                return "the layer's core reaches into its backend"
            return "one backend reaches into another"
        return None
    if RANK[dst_layer] > RANK[src_layer]:
        return "runs back up"
    if RANK[dst_layer] == RANK[src_layer]:
        return "reaches across to a sibling layer"
    return None


def check(src_root):
    """(edges, faults): the include counts between units, and the broken includes."""
    edges = Counter()
    faults = []
    for path in sorted(src_root.rglob("*")):
        if not path.is_file() or not SOURCE_SUFFIXES & set(path.suffixes):
            continue
        rel = path.relative_to(src_root)
        if len(rel.parts) < 2:
            faults.append(f"{rel}: a source file outside any layer folder")
            continue
        src_unit = unit_of(rel.parts)
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            dst_unit = unit_of(Path(target).parts) if "/" in target else (target, None)
            why = problem(src_unit, dst_unit)
            if why:
                faults.append(f'{rel}: #include "{target}" {why}')
            elif dst_unit != src_unit:
                edges[(label(src_unit), label(dst_unit))] += 1
    return edges, faults


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    src_root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2] / "src"
    edges, faults = check(src_root)
    print("Layers, top to bottom: " + " > ".join(" | ".join(line) for line in LAYERS))
    for (a, b), n in sorted(edges.items()):
        print(f"  {a} -> {b} ({n})")
    for f in faults:
        print("FAULT " + f)
    print(f"{len(faults)} include(s) against the layer rule")
    return 1 if faults else 0


def self_test():
    cases = [
        # (file, its include, fault expected)
        ("app/main.cpp", "shell/bridge.h", False),
        ("shell/gtk/window.cpp", "shell/bridge.h", False),
        ("shell/gtk/window.cpp", "platform/linux/xdg_paths.h", False),
        ("shell/bridge.cpp", "base/identity.h", False),
        ("shell/bridge.h", "commands/command_table.h", True),
        ("audio_pack/status.cpp", "app/app.h", True),
        ("base/text.cpp", "platform/paths.h", True),
        ("shell/bridge.cpp", "shell/gtk/main_loop.h", True),
        ("shell/win32/window.cpp", "shell/gtk/main_loop.h", True),
        ("tools_like/x.cpp", "shell/bridge.h", True),
        ("shell/bridge.cpp", "bridge.h", True),
        ("track_server/track_server.cpp", "http_server/server.h", False),
        ("http_server/server.cpp", "audio_pack/read_track.h", True),
        ("http_server/server.cpp", "track_server/track_response.h", True),
    ]
    failed = 0
    for file, target, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / file
            path.parent.mkdir(parents=True)
            path.write_text(f'#include <vector>\n#include "{target}"\n')
            _, faults = check(Path(tmp))
            if bool(faults) != expected:
                failed += 1
                print(f"WRONG {file} -> {target}: expected {'a fault' if expected else 'none'}, got {faults}")
    print("self-test " + ("failed" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
