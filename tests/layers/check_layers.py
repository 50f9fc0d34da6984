#!/usr/bin/env python3
"""The layer rule of the native sources: every quoted include under src/ points down.

Each top-level folder of src/ is one layer. A file may include its own layer and the
layers below it; layers on one line are siblings and may not include each other. A
folder of a layer named in BACKENDS (shell/gtk, platform/linux, app/windows, ...) is one
of its backends: it may include its layer's core and the layers below, while the core
includes none of its backends and no backend includes a sibling. Below its own layer, a
backend reaches only the backends that run wherever it runs (shell/gtk may include
platform/linux; shell/app_window, built for every system, may not), and a core only
those that run everywhere.

Prints the layer graph (with how many includes run along each arrow) and every include
that breaks the rule; exits 1 when there is one. tests/layers/test_check_layers.py checks
the checker on the trees in tests/layers/fixtures/.
"""

import re
import sys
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
# The backend folders a layer may have, and the systems each is built for.
SYSTEMS = frozenset({"linux", "windows"})
BACKENDS = {
    "linux": frozenset({"linux"}),
    "gtk": frozenset({"linux"}),
    "windows": frozenset({"windows"}),
    "app_window": SYSTEMS,
}

RANK = {name: len(LAYERS) - i for i, line in enumerate(LAYERS) for name in line}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in"}


def unit_of(parts):
    """(layer, backend or None) of a path given as parts relative to src/."""
    layer = parts[0]
    backend = parts[1] if len(parts) > 2 and parts[1] in BACKENDS else None
    return layer, backend


def systems_of(unit):
    """The systems a unit is built for: a core's are all of them."""
    return SYSTEMS if unit[1] is None else BACKENDS[unit[1]]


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
    if not systems_of(src_unit) <= systems_of(dst_unit):
        if src_backend is None:
            return "reaches from a core built for every system into a backend that is not"
        return "reaches into a backend of another system"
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
    src_root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2] / "src"
    edges, faults = check(src_root)
    print("Layers, top to bottom: " + " > ".join(" | ".join(line) for line in LAYERS))
    for (a, b), n in sorted(edges.items()):
        print(f"  {a} -> {b} ({n})")
    for f in faults:
        print("FAULT " + f)
    print(f"{len(faults)} include(s) against the layer rule")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
