#!/usr/bin/env bash
# Cross-builds the Windows edition into build-windows/ (WINDOWS_BUILD_DIR): the libraries
# first (scripts/deps-windows.sh, skipped when up to date), then the project with the
# mingw-w64 toolchain, stripped; then the installer when its script is there.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/windows-env.sh"
BUILD_TYPE=${WINDOWS_BUILD_TYPE:-Release}
JOBS=${JOBS:-2}

started=$SECONDS
bash "$ROOT/scripts/deps-windows.sh"
deps_done=$SECONDS

# The asset packer runs at build time, on this machine.
HOST_PACKER=$WINDOWS_BUILD_DIR/host/asset_packer
if [ ! -x "$HOST_PACKER" ] || [ "$ROOT/tools/asset_packer/asset_packer.cpp" -nt "$HOST_PACKER" ]; then
  mkdir -p "$(dirname "$HOST_PACKER")"
  read -ra brotli_flags < <(pkg-config --cflags --libs libbrotlienc)
  g++ -std=c++20 -O2 -I"$ROOT/src" "$ROOT/tools/asset_packer/asset_packer.cpp" -o "$HOST_PACKER" \
    "${brotli_flags[@]}" -pthread
fi

GENERATOR=()
if command -v ninja >/dev/null && [ ! -f "$WINDOWS_BUILD_DIR/CMakeCache.txt" ]; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR" "${GENERATOR[@]}" --log-level=WARNING \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCANTORIO_WINDOWS_DEPS="$CANTORIO_WINDOWS_DEPS" \
  -DCANTORIO_HOST_ASSET_PACKER="$HOST_PACKER" \
  -DCMAKE_BUILD_TYPE="$BUILD_TYPE"
cmake --build "$WINDOWS_BUILD_DIR" -j "$JOBS"
# What is shipped carries no symbols; the test programs keep theirs. A program older than
# the installer was stripped when that installer was made (the build relinks what changed).
SETUP=$WINDOWS_BUILD_DIR/cantorio-setup.exe
shipped_changed=""
for exe in "$WINDOWS_BUILD_DIR"/*.exe; do
  case $(basename "$exe") in *_tests.exe | cantorio-setup.exe) continue ;; esac
  if [ ! -f "$SETUP" ] || [ "$exe" -nt "$SETUP" ]; then
    x86_64-w64-mingw32-strip --strip-unneeded "$exe"
    shipped_changed=1
  fi
done
built=$SECONDS

# The installer, made again when a program, the installer's own files or the version
# (in CMakeLists.txt) changed.
NSI=$ROOT/packaging/windows/cantorio.nsi
if [ -f "$NSI" ] && { [ -n "$shipped_changed" ] || [ -n "$(find "$ROOT/packaging/windows" "$ROOT/CMakeLists.txt" -newer "$SETUP" -print -quit)" ]; }; then
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WINDOWS_BUILD_DIR/CMakeCache.txt")
  makensis -V2 -DBUILD_DIR="$WINDOWS_BUILD_DIR" -DVERSION="$version" -DOUTFILE="$SETUP" "$NSI"
fi
echo "Windows build: libraries $((deps_done - started)) s, project $((built - deps_done)) s, installer $((SECONDS - built)) s"
