#!/usr/bin/python3
"""A stand-in for the file chooser of the app-window program on Linux (zenity's part).

It answers as zenity does: the path CANTORIO_STANDIN_CHOSEN names on its output and
status 0, or status 1 (cancelled) when that variable is empty. Its arguments go, one
JSON line each call, to the file CANTORIO_STANDIN_CHOOSER_LOG names, when set.
"""

import json
import os
import sys

log = os.environ.get("CANTORIO_STANDIN_CHOOSER_LOG")
if log:
    with open(log, "a", encoding="utf-8") as out:
        out.write(json.dumps(sys.argv[1:]) + "\n")
chosen = os.environ.get("CANTORIO_STANDIN_CHOSEN", "")
if not chosen:
    sys.exit(1)
print(chosen)
