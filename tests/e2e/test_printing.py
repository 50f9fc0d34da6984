#!/usr/bin/env python3
"""End-to-end tests of printing an order of service in the real desktop program
(WebKitGTK): "Imprimir" pressed on /culto goes through the program's own print path, which
the test build sends to a PDF file (CANTORIO_TEST_PRINT_TO) instead of the print dialog;
the PDF is read back with pdftotext, as paper would be read: the hymns' places, numbers,
titles, stanzas, modes and notes on one page; with the full text, the chosen stanzas' words
and the refrain, and never a stanza that is not sung.

Run under `xvfb-run -a dbus-run-session`, with the same arguments as test_desktop.py."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import FINDER_MOUNTED, Program, eq, hymn_record, wait_until  # noqa: E402

# Hymn 1 has no refrain, 2 a refrain and three stanzas (2 is left out), 6 is refrain only.
SERVICE = {
    "id": "culto-impreso",
    "title": "Culto del domingo",
    "date": "2027-01-10",
    "updatedAt": 1,
    "items": [
        {"key": "a", "number": 1, "mode": "cantado", "stanzas": None, "note": "Todos de pie"},
        {"key": "b", "number": 2, "mode": "instrumental", "stanzas": [1, 3], "note": "Solo piano"},
        {"key": "c", "number": 6, "mode": "cantado", "stanzas": None, "note": ""},
    ],
}

OPEN_CULTO = """
localStorage.setItem('cantorio-cultos', JSON.stringify([arguments[0]]));
localStorage.setItem('cantorio-culto-actual', arguments[0].id);
document.querySelector('#__nuxt').__vue_app__.config.globalProperties.$router.push('/culto');
"""


def fold(text):
    return re.sub(r"\s+", " ", text).strip()


def stanza_text(number, stanza):
    verses = [v for v in hymn_record(number)["verses"] if v["number"] == stanza]
    return fold(" ".join(c["content"] for v in verses for c in v["contents"]))


def print_and_read(session, pdf):
    """Presses "Imprimir" and waits for the program's print to end; the PDF's pages as text."""
    for path in (pdf, pdf + ".done", pdf + ".failed"):
        if os.path.exists(path):
            os.remove(path)
    session.click(session.find("[data-testid=service-print]"))
    wait_until(lambda: os.path.exists(pdf + ".done") or os.path.exists(pdf + ".failed"), 60, "the print to end")
    if os.path.exists(pdf + ".failed"):
        with open(pdf + ".failed", encoding="utf-8") as f:
            raise AssertionError(f"the print failed: {f.read()}")
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", "-layout", pdf, "-"],
                         check=True, capture_output=True, text=True).stdout
    pages = out.split("\f")
    if pages and not pages[-1].strip():
        pages.pop()
    return [fold(p) for p in pages]


def open_service(home):
    pdf = os.path.join(home.root, "culto.pdf")
    program = Program(home, CANTORIO_TEST_PRINT_TO=pdf)
    program.s.wait_for(FINDER_MOUNTED, 60)
    program.s.execute(OPEN_CULTO, SERVICE)
    program.s.wait_for("return document.querySelectorAll('[data-testid=service-item]').length === 3", 30)
    return program, pdf


def test_the_sheet_on_one_page(home):
    program, pdf = open_service(home)
    with program as p:
        # A window taller than a sheet (a full 1080-line screen): the page is as tall as the
        # window, and what is printed must still be as tall as the sheet only.
        p.s.set_window_rect(width=1900, height=1060)
        p.s.wait_for("return window.innerHeight > 1000", 10)
        pages = print_and_read(p.s, pdf)
        eq(len(pages), 1, f"pages of the sheet: {pages}")
        sheet = pages[0]
        title = {n: fold(hymn_record(n)["title"]) for n in (1, 2, 6)}
        for expected in [
            "Culto del domingo",
            "domingo, 10 de enero de 2027",
            f"1. 1 {title[1]} Todas las estrofas",
            "Todos de pie",
            f"2. 2 {title[2]} Estrofas 1 y 3 · Instrumental",
            "Solo piano",
            f"3. 6 {title[6]} Solo coro",
        ]:
            if expected not in sheet:
                raise AssertionError(f"{expected!r} is not on the sheet: {sheet!r}")
        # Only the list: the page's own controls are not printed.
        for absent in ("Compartir e imprimir", "Agregar himnos", "Presentar"):
            if absent in sheet:
                raise AssertionError(f"{absent!r} printed: {sheet!r}")


def test_the_full_text_holds_the_sung_stanzas_only(home):
    program, pdf = open_service(home)
    with program as p:
        p.s.click(p.s.find("[data-testid=print-full-text]"))
        p.s.wait_for("return !!document.querySelector('[data-testid=print-verses]')", 10)
        text = " ".join(print_and_read(p.s, pdf))
        for number, stanza in [(1, 1), (1, 5), (2, 1), (2, 0), (2, 3), (6, 0)]:
            words = stanza_text(number, stanza)
            if words not in text:
                raise AssertionError(f"hymn {number}, stanza {stanza} is not printed: {words!r}")
        left_out = stanza_text(2, 2)
        if left_out in text:
            raise AssertionError(f"hymn 2's stanza 2 is printed though it is not sung: {left_out!r}")


if __name__ == "__main__":
    harness.parse_args()
    sys.exit(harness.run_suite(globals()))
