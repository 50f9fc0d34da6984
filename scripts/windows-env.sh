# shellcheck shell=bash
# Sourced by the Windows build and test scripts: the folders they share.
#
# WINDOWS_BUILD_DIR   the cross-built tree (default build-windows; relative to the project)
# CANTORIO_WINDOWS_DEPS  the prefix of the cross-built libraries. It lives outside the
#                     tree by default, in the machine's cache, so that a fresh clone (as
#                     CI makes) reuses it instead of building the libraries again; its
#                     stamp says which sources and recipe made it.
# WINEPREFIX          the wine prefix the tests run in, inside the build tree
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
case $WINDOWS_BUILD_DIR in /*) ;; *) WINDOWS_BUILD_DIR=$ROOT/$WINDOWS_BUILD_DIR ;; esac
CANTORIO_WINDOWS_DEPS=${CANTORIO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/cantorio/windows-deps}
WINEPREFIX=$WINDOWS_BUILD_DIR/wineprefix
export WINDOWS_BUILD_DIR CANTORIO_WINDOWS_DEPS WINEPREFIX
