#!/usr/bin/env bash
# Installs the cross toolchain, wine and NSIS, and cross-builds the Windows edition's
# libraries from Debian's own sources into a static prefix (CANTORIO_WINDOWS_DEPS, see
# scripts/windows-env.sh):
# libcurl with Schannel (Windows' own TLS) for HTTP and HTTPS only, libzip with zlib
# only, and brotli's decoder. zlib is Debian's mingw package.
#
# The libraries are built again only when the prefix's stamp does not name the same
# source versions and the same recipe: RECIPE below, raised whenever the build options
# here change, and the toolchain file.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/windows-env.sh"
RECIPE=1
PREFIX=$CANTORIO_WINDOWS_DEPS
WORK=$PREFIX.work
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
SYSROOT=/usr/x86_64-w64-mingw32
SOURCES=(libzip curl brotli)
started=$SECONDS
LOG=$PREFIX.log

# Runs a step with its output in the log; a failing step shows the log's end.
quiet() {
  if ! "$@" >>"$LOG" 2>&1; then
    echo "deps-windows: failed: $*" >&2
    tail -n 40 "$LOG" >&2
    return 1
  fi
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# --- Debian packages -------------------------------------------------------------
PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis xvfb
  cmake ninja-build dpkg-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing system packages: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- Source lists: Debian's main archive as deb-src (the security archive's sources
# are not reachable from every machine here, so its binary updates are left out) --------
SRC_LIST=/etc/apt/sources.list.d/cantorio-debian-src.sources
if [ ! -f "$SRC_LIST" ]; then
  uris=http://deb.debian.org/debian
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uris=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | grep -v security | head -n1)
  fi
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: %s\n' \
    "$uris" /usr/share/keyrings/debian-archive-keyring.gpg | $SUDO tee "$SRC_LIST" >/dev/null
  $SUDO apt-get update -qq
fi

source_version() {
  apt-get source --print-uris -qq "$1" 2>/dev/null | sed -n "s/.* $1_\(.*\)\.dsc .*/\1/p" | head -n1
}
versions=""
for s in "${SOURCES[@]}"; do
  v=$(source_version "$s")
  if [ -z "$v" ]; then
    $SUDO apt-get update -qq
    v=$(source_version "$s")
  fi
  [ -n "$v" ] || { echo "deps-windows: no Debian source package $s" >&2; exit 1; }
  versions+="$s=$v "
done
stamp="${versions}recipe=$RECIPE toolchain=$(sha256sum <"$TOOLCHAIN" | cut -c1-16)"
if [ -f "$PREFIX/.stamp" ] && [ "$(cat "$PREFIX/.stamp")" = "$stamp" ]; then
  exit 0
fi

echo "Cross-building the Windows libraries: $versions"
rm -rf "$PREFIX" "$WORK"
mkdir -p "$PREFIX" "$WORK"
: >"$LOG"
cd "$WORK"
for s in "${SOURCES[@]}"; do
  mkdir "$s" && (cd "$s" && quiet apt-get source -qq "$s")
done
src_dir() { find "$WORK/$1" -mindepth 1 -maxdepth 1 -type d | head -n1; }

GENERATOR=()
if command -v ninja >/dev/null; then GENERATOR=(-G Ninja); fi
configure() { # source-dir build-dir cmake-options...
  local src=$1 bld=$2; shift 2
  quiet cmake -S "$src" -B "$bld" "${GENERATOR[@]}" --log-level=WARNING -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCANTORIO_WINDOWS_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_INCLUDE_DIR=$SYSROOT/include -DZLIB_LIBRARY=$SYSROOT/lib/libz.a "$@"
}

# A static library's .pc lists its own dependencies under Libs.private/Requires.private,
# which pkg-config only adds with --static; CMake's pkg_check_modules targets do not ask
# for them, so the prefix's .pc files carry them in Libs and Requires.
flatten_pc() { # file [extra Cflags]
  awk -v extra="${2:-}" '
    /^Libs.private:/ { sub(/^Libs.private:/, ""); libs_private = libs_private $0; next }
    /^Requires.private:/ { sub(/^Requires.private:/, ""); req_private = req_private $0; next }
    { lines[++n] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^Libs:/) line = line libs_private
        if (line ~ /^Requires:/) line = line (req_private == "" ? "" : " " req_private)
        if (line ~ /^Cflags:/ && extra != "") line = line " " extra
        print line
      }
    }' "$1" >"$1.new" && mv "$1.new" "$1"
}

# libcurl: HTTP and HTTPS over Schannel, nothing else (no LDAP, SSH, IDN, PSL, HTTP/2, compression).
configure "$(src_dir curl)" "$WORK/curl-build" \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DBUILD_LIBCURL_DOCS=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_WOLFSSL=OFF \
  -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_GSSAPI=OFF \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF \
  -DUSE_MSH3=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBRTMP=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_THREADED_RESOLVER=ON
quiet cmake --build "$WORK/curl-build" -j2
quiet cmake --install "$WORK/curl-build"
# The headers declare their functions as DLL imports unless told the library is static.
flatten_pc "$PREFIX/lib/pkgconfig/libcurl.pc" "-DCURL_STATICLIB"

# libzip: deflate through zlib; no bzip2, lzma, zstd, encryption, tools or tests.
configure "$(src_dir libzip)" "$WORK/libzip-build" \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
quiet cmake --build "$WORK/libzip-build" -j2
quiet cmake --install "$WORK/libzip-build"
flatten_pc "$PREFIX/lib/pkgconfig/libzip.pc" "-DZIP_STATIC"
sed -i 's/^Libs:.*/& -ladvapi32/' "$PREFIX/lib/pkgconfig/libzip.pc"

# brotli: the decoder only (the shell's embedded site is stored compressed).
brotli_src=$(src_dir brotli)
configure "$brotli_src" "$WORK/brotli-build" -DBROTLI_DISABLE_TESTS=ON
quiet cmake --build "$WORK/brotli-build" -j2 --target brotlidec-static
mkdir -p "$PREFIX/include/brotli" "$PREFIX/lib/pkgconfig"
cp "$brotli_src"/c/include/brotli/*.h "$PREFIX/include/brotli/"
cp "$WORK/brotli-build/libbrotlidec-static.a" "$PREFIX/lib/libbrotlidec.a"
cp "$WORK/brotli-build/libbrotlicommon-static.a" "$PREFIX/lib/libbrotlicommon.a"
brotli_version=$(sed -n 's/^brotli=\([0-9.]*\).*/\1/p' <<<"${versions// /$'\n'}")
cat >"$PREFIX/lib/pkgconfig/libbrotlidec.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libbrotlidec
Description: Brotli decoder library (static)
Version: $brotli_version
Libs: -L\${libdir} -lbrotlidec -lbrotlicommon
Cflags: -I\${includedir}
PC

rm -rf "$WORK"
echo "$stamp" >"$PREFIX/.stamp"
echo "Windows libraries built in $((SECONDS - started)) s into $PREFIX"
