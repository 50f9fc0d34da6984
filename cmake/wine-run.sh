#!/usr/bin/env bash
# Runs a cross-built Windows program under wine: the emulator of the Windows build tree.
#
# The wine prefix is WINEPREFIX when set, otherwise wineprefix/ in the build tree that
# holds the program (the nearest folder above it with a CMakeCache.txt). The prefix is
# created once, under a lock, so parallel test runs do not race to create it. As
# `wine-run.sh --prepare`, it only makes the prefix (of WINEPREFIX, which must be set).
set -euo pipefail
program=${1:?usage: wine-run.sh PROGRAM [ARGS...] | --prepare}
if [ "$program" = --prepare ] && [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: --prepare needs WINEPREFIX" >&2
  exit 2
fi
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: no build tree above $program" >&2; exit 2; }
  export WINEPREFIX=$dir/wineprefix
fi
# Debian's wine64 package alone has no `wine` command on PATH (the `wine` package adds it).
WINE=${WINE:-$(command -v wine || echo /usr/lib/wine/wine64)}
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver64)}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts: nothing here uses .NET or the HTML engine.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/.cantorio-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.cantorio-ready" ]; then
      "$WINE" wineboot -i >/dev/null 2>&1
      "$WINESERVER" -w
      touch "$WINEPREFIX/.cantorio-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
[ "$program" != --prepare ] || exit 0
exec "$WINE" "$@"
