#!/usr/bin/env python3
"""End-to-end tests of the offline audio panel on the hymn finder, in the real desktop
program (WebKitGTK, the real native commands), driven by WebKitWebDriver. Run under
`xvfb-run -a dbus-run-session`, with the same arguments as test_desktop.py.

The file dialog is not opened here (its options are checked by the browser tests and the
dialog itself by test_desktop.py): packs are imported from the detected Downloads file, and
downloads come from an HTTP server on 127.0.0.1, which the URL rule accepts."""

import os
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import KINDS, PackServer, Program, eq  # noqa: E402

# Texts as the panel draws them, white space collapsed.
TEXT_OF = ("const el = document.querySelector(arguments[0]);"
           " return el ? el.textContent.replace(/\\s+/g, ' ').trim() : null;")

# The panel once a whole pack of 600 hymns is installed.
READY_1800 = "Modo sin internet listo (1800 pistas locales) Reemplazar pistas"

# Records every progress line the panel draws, so a fast import still shows what it drew.
WATCH_PROGRESS = """
window.__progressSeen = [];
const seen = window.__progressSeen;
const look = () => {
  const msg = document.querySelector('[data-testid=progress-message]');
  const pct = document.querySelector('[data-testid=progress-percent]');
  const line = msg ? msg.textContent.trim() + (pct ? ' | ' + pct.textContent.trim() : '') : null;
  if (line && seen[seen.length - 1] !== line) seen.push(line);
};
new MutationObserver(look).observe(document.body, {subtree: true, childList: true, characterData: true});
"""

# Points the page's `releasesBase` at a server of the test, as a build configured with
# NUXT_PUBLIC_RELEASES_BASE would; the download button then asks for <base>/cantorio-audios.zip.
SET_RELEASES_BASE = """
const app = document.querySelector('#__nuxt').__vue_app__;
app.config.globalProperties.$config.public.releasesBase = arguments[0];
"""


def make_pack(path, per_kind, kinds=KINDS):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for kind in kinds:
            for n in range(1, per_kind + 1):
                z.writestr(f"cantorio-audios/{kind}/{n:03d}.mp3", f"ID3 {kind} {n}".encode())
        z.writestr("cantorio-audios/LEEME.txt", b"pistas")
    return path


def open_finder(home):
    p = Program(home)
    try:
        p.s.wait_for("return location.pathname === '/online' && document.querySelector('[data-testid=search-hymn]')")
    except Exception:
        p.stop()
        raise
    return p


def text(p, css):
    return p.s.execute(TEXT_OF, css)


def wait_text(p, css, expected, timeout=60):
    p.s.wait_for(
        "const el = document.querySelector(arguments[0]);"
        "return el && el.textContent.replace(/\\s+/g, ' ').trim() === arguments[1];",
        timeout, css, expected,
    )


def click(p, css):
    p.s.click(p.s.find(css))


def panel_buttons(p):
    return p.s.execute(
        "return [...document.querySelectorAll('[data-testid=desktop-audio-panel] button')]"
        ".map((b) => b.textContent.replace(/\\s+/g, ' ').trim());"
    )


def test_warning_panel_without_library(home):
    with open_finder(home) as p:
        p.s.wait_for("return document.querySelector('[data-testid=desktop-audio-panel]')")
        eq(text(p, "[data-testid=desktop-audio-title]"), "Faltan los audios locales para usar sin internet", "title")
        eq(panel_buttons(p), ["Descargar audios (~3.68 GB)", "Cargar ZIP desde USB o carpeta"], "buttons")
        eq(p.s.execute("return document.body.textContent.includes('Para usarlo sin internet, descarga')"), False,
           "no website footer line in the program")


def test_import_detected_pack_until_ready(home):
    make_pack(os.path.join(home.downloads, "cantorio-audios.zip"), 600)
    with open_finder(home) as p:
        p.s.wait_for("return document.querySelector('[data-testid=import-detected]')")
        eq(panel_buttons(p)[0], "Importar cantorio-audios.zip detectado en Descargas", "first button")
        p.s.execute(WATCH_PROGRESS)
        click(p, "[data-testid=import-detected]")
        wait_text(p, "[data-testid=desktop-audio-ready]", READY_1800, timeout=180)
        seen = p.s.execute("return window.__progressSeen")
        if not seen or not seen[0].startswith("Iniciando..."):
            raise AssertionError(f"progress lines: {seen}")
        if not any(line.startswith("Extrayendo") and "%" in line for line in seen):
            raise AssertionError(f"no extraction progress with a percentage: {seen}")
        eq(len(os.listdir(os.path.join(home.library, "acapella"))), 600, "tracks installed")
        eq(p.s.execute("return document.querySelector('[data-testid=desktop-audio-error]')"), None, "no error")


def test_import_detected_partial_pack(home):
    make_pack(os.path.join(home.downloads, "cantorio-audios.zip"), 5, kinds=("cantado", "instrumental"))
    with open_finder(home) as p:
        p.s.wait_for("return document.querySelector('[data-testid=import-detected]')")
        click(p, "[data-testid=import-detected]")
        wait_text(p, "[data-testid=desktop-audio-title]", "Faltan pistas por actualizar (10 de 1,839 pistas locales)")
        p.s.wait_for("return !document.querySelector('[data-testid=desktop-audio-progress]')")
        eq(p.s.execute("return document.querySelector('[data-testid=download-pack]').disabled"), False,
           "buttons enabled again")


def test_import_that_leaves_a_kind_short_says_it_finished_and_names_that_kind(home):
    # The pack carries the sung and the unaccompanied recordings, no instrumental ones.
    make_pack(os.path.join(home.downloads, "cantorio-audios.zip"), 600, kinds=("cantado", "acapella"))
    with open_finder(home) as p:
        p.s.wait_for("return document.querySelector('[data-testid=import-detected]')")
        click(p, "[data-testid=import-detected]")
        wait_text(p, "[data-testid=desktop-audio-done]", "Audios importados correctamente para uso sin internet.",
                  timeout=180)
        eq(text(p, "[data-testid=desktop-audio-title]"), "Faltan pistas por actualizar (1200 de 1,839 pistas locales)",
           "partial title")
        eq(text(p, "[data-testid=desktop-audio-text]"),
           "Tienes pistas instaladas, pero faltan pistas recientes (modo Instrumental). Descarga el paquete"
           " actualizado o cárgalo desde USB (cantorio-audios.zip).", "the kind really missing")


def test_download_from_local_server_until_ready(home):
    pack = make_pack(os.path.join(home.root, "served", "cantorio-audios.zip"), 600)
    server = PackServer(pack)
    p = open_finder(home)
    try:
        p.s.wait_for("return document.querySelector('[data-testid=download-pack]')")
        p.s.execute(SET_RELEASES_BASE, server.url + "/releases/")
        p.s.execute(WATCH_PROGRESS)
        click(p, "[data-testid=download-pack]")
        wait_text(p, "[data-testid=desktop-audio-ready]", READY_1800, timeout=180)
        eq(server.paths, ["/releases/cantorio-audios.zip"], "requested once, at the pack's address")
        seen = p.s.execute("return window.__progressSeen")
        if not any(line.startswith("Conectando al servidor de descarga...") or line.startswith("Descargando audios")
                   or line.startswith("Extrayendo") for line in seen):
            raise AssertionError(f"no native progress drawn: {seen}")
        data_dir = os.path.dirname(home.library)
        eq(sorted(n for n in os.listdir(data_dir) if n.startswith("cantorio-audios")), [], "download files removed")
    finally:
        p.stop()
        server.stop()


def test_failed_download_keeps_the_message_until_the_next_operation(home):
    make_pack(os.path.join(home.downloads, "cantorio-audios.zip"), 3)
    server = PackServer(None)
    p = open_finder(home)
    try:
        p.s.wait_for("return document.querySelector('[data-testid=download-pack]')")
        p.s.execute(SET_RELEASES_BASE, server.url)
        click(p, "[data-testid=download-pack]")
        wait_text(p, "[data-testid=desktop-audio-error]", "El servidor respondio HTTP 404 Not Found")
        time.sleep(1)
        eq(text(p, "[data-testid=desktop-audio-error]"), "El servidor respondio HTTP 404 Not Found", "still shown")
        eq(text(p, "[data-testid=desktop-audio-title]"), "Faltan los audios locales para usar sin internet",
           "panel stays")
        click(p, "[data-testid=import-detected]")
        wait_text(p, "[data-testid=desktop-audio-title]", "Faltan pistas por actualizar (9 de 1,839 pistas locales)")
        eq(p.s.execute("return document.querySelector('[data-testid=desktop-audio-error]')"), None,
           "cleared by the import")
    finally:
        p.stop()
        server.stop()


def main():
    return harness.run_suite(globals())


if __name__ == "__main__":
    sys.exit(main())
