#!/usr/bin/env bash
# The Windows edition's tests under wine: the installer run silently, the program with a
# stand-in Edge, then the browser test of the program's window against the Windows
# program. Usage: tests/windows/run.sh <build-windows folder> [unittest names...]
# (the folder `make windows` fills: cantorio.exe and cantorio-setup.exe). Given names
# (such as test_program.ProgramTest), only those cases run, and not the browser test.
# With --prepare instead of names, it only builds the tests' own programs and makes the
# wine prefix, so that a later run starts at once (`make test` does it in the background).
#
# Everything wine writes stays in <build>/wine (the prefix, and the HOME that wine's
# desktop folder points into). A display comes from an Xvfb of this run.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 <build-windows folder> [unittest names...]" >&2; exit 2; }
build="$(cd "$1" && pwd)"
shift
prepare=""
if [ "${1:-}" = --prepare ]; then
  prepare=1
  shift
fi
cases=("$@")

pick() {
  for tool in "$@"; do
    if command -v "$tool" >/dev/null 2>&1; then command -v "$tool"; return; fi
  done
  echo "tests/windows: none of $* is installed" >&2
  exit 2
}
# Debian's wine64 puts its loader outside PATH unless the wine package is installed too.
export PATH="$PATH:/usr/lib/wine"
wine="$(pick wine wine64)"
wineserver="$(pick wineserver wineserver64)"
cxx="$(pick x86_64-w64-mingw32-g++-posix)"

tools="$build/windows-tests"
state="$build/wine"
mkdir -p "$tools" "$state"

# The tests' own Windows programs, rebuilt when one of their sources changed.
build_tool() {  # output sources-and-flags...
  local out="$1" arg stale=""
  shift
  [ -f "$out" ] || stale=1
  for arg in "$@"; do
    if [[ "$arg" == *.cpp ]] && [ "$arg" -nt "$out" ]; then stale=1; fi
  done
  if [ -n "$stale" ]; then
    "$cxx" -std=c++20 -O2 -Wall -Wextra -municode -static -o "$out" "$@"
  fi
}
build_tool "$tools/msedge.exe" "$root/tools/edge_stand_in/edge_stand_in.cpp" -mwindows
build_tool "$tools/window_probe.exe" "$here/window_probe.cpp"
# The program's file dialog alone; it needs the platform layer's Windows text conversion.
utf16="$root/src/platform/windows/utf16.cpp"
if [ -f "$utf16" ]; then
  mkdir -p "$tools/include"
  ln -sfn /usr/include/nlohmann "$tools/include/nlohmann"
  build_tool "$tools/file_dialog_probe.exe" "$here/file_dialog_probe.cpp" "$root/src/app/windows/file_dialog.cpp" \
    "$utf16" -I"$root/src" -I"$tools/include" -lole32 -luuid -lshell32
fi

# An older installer to upgrade from: the same script as version 2.0.0, around a program
# file that differs from the new one.
if [ -f "$build/cantorio-setup.exe" ]; then
  mkdir -p "$tools/old-build"
  cp "$tools/window_probe.exe" "$tools/old-build/cantorio.exe"
  makensis -V2 -DBUILD_DIR="$tools/old-build" -DVERSION=2.0.0 -DOUTFILE="$tools/cantorio-setup-2.0.0.exe" \
    "$root/packaging/windows/cantorio.nsi" >/dev/null
fi

export WINEPREFIX="$state/prefix" WINEDEBUG=-all CANTORIO_WINE_HOME="$state/home"
export CANTORIO_WINDOWS_BUILD="$build" CANTORIO_WINDOWS_TEST_TOOLS="$tools"
export CANTORIO_WINE="$wine" CANTORIO_WINESERVER="$wineserver"

rm -f "$state/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$state/display" >/dev/null 2>&1 &
xvfb_pid=$!
# Ends this run's wine processes (those of its prefix) and its display.
# Under errexit a failing step would end the trap early with its status: the run's own
# status stands (wineserver -k fails when the prefix's server has already gone).
trap 'HOME="$CANTORIO_WINE_HOME" timeout 60 "$wineserver" -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$state/display" ] && break; sleep 0.1; done
[ -s "$state/display" ] || { echo "tests/windows: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$state/display")"
export DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "tests/windows: creating the wine prefix in $WINEPREFIX"
  mkdir -p "$CANTORIO_WINE_HOME/Desktop"
  HOME="$CANTORIO_WINE_HOME" timeout 300 "$wine" wineboot -i >/dev/null 2>&1
fi
[ -z "$prepare" ] || exit 0

status=0
[ ${#cases[@]} -gt 0 ] || cases=(test_installer test_program test_file_dialog)
(cd "$here" && timeout 1500 python3 -m unittest -v "${cases[@]}") || status=1
[ $# -eq 0 ] || exit "$status"

browser_test="$root/frontend/tests/browser/app-window.test.mjs"
if [ ! -f "$build/cantorio.exe" ]; then
  echo "tests/windows: SKIP the program's window in Chromium: $build/cantorio.exe is missing"
elif [ ! -f "$browser_test" ]; then
  echo "tests/windows: SKIP the program's window in Chromium: $browser_test is not in the tree yet"
else
  # The browser test begins without a library, as a new user would; the cases above leave one.
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/com.vantroska.cantorio \
    "$WINEPREFIX"/drive_c/users/*/AppData/Local/com.vantroska.cantorio/cantorio \
    "$WINEPREFIX"/drive_c/users/*/Downloads/cantorio-audios.zip
  # The stand-in Edge records the address the browser test then opens in Chromium.
  HOME="$CANTORIO_WINE_HOME" "$wine" reg add \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe' /ve /d "Z:${tools//\//\\}\\msedge.exe" \
    /f >/dev/null
  # shellcheck source=/dev/null
  source "$root/scripts/env.sh"
  # The page's file dialog is the system's own here: the test answers it with the probe
  # (`$CANTORIO_WINDOW_PROBE fill TITLE SECONDS PATH`) as a person would.
  (cd "$root/frontend" && HOME="$CANTORIO_WINE_HOME" CANTORIO_APP_WINDOW_PROGRAM="$wine $build/cantorio.exe" \
    CANTORIO_WINDOW_PROBE="$wine $tools/window_probe.exe" timeout 900 node --test tests/browser/app-window.test.mjs) ||
    status=1
fi
exit "$status"
