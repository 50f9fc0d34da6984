#!/usr/bin/python3
"""A stand-in for the browser the app-window program opens.

It records its command line as JSON {"argv": [...]} in the file that
CANTORIO_STANDIN_RECORD names (written whole, then renamed into place), and stays
open, as a window would, until a file of that name with ".close" appended appears
(or ten minutes pass).
"""

import json
import os
import sys
import time

record = os.environ["CANTORIO_STANDIN_RECORD"]
with open(record + ".tmp", "w", encoding="utf-8") as out:
    json.dump({"argv": sys.argv}, out)
os.replace(record + ".tmp", record)

deadline = time.monotonic() + 600
while not os.path.exists(record + ".close") and time.monotonic() < deadline:
    time.sleep(0.05)
