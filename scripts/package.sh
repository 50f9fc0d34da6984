#!/usr/bin/env bash
# Builds the Debian package cantorio.deb from the program in the build folder.
#
# The package's name, version, identifier and description are the program's own: they
# come from the identity CMake wrote into $BUILD_DIR/packaging/identity.env.
#
# Environment:
#   BUILD_DIR                 the native build folder (default: build)
#   CANTORIO_PACKAGE_OUT      where to write the package (default: $BUILD_DIR/cantorio.deb)
#   CANTORIO_PACKAGE_VERSION  package another version than the program's (tests of upgrades)
#   CANTORIO_LINTIAN=0        skip lintian (it is slow; the checks below still run)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/scripts/env.sh"

IDENTITY=$BUILD_DIR/packaging/identity.env
EXE=$BUILD_DIR/cantorio
ICON_SOURCE=$ROOT/frontend/public/icon.png
for f in "$IDENTITY" "$EXE" "$ICON_SOURCE"; do
  [ -e "$f" ] || { echo "package: missing $f (run make build first)" >&2; exit 1; }
done
# shellcheck source=/dev/null
. "$IDENTITY"

VERSION=${CANTORIO_PACKAGE_VERSION:-$CANTORIO_VERSION}
OUT=${CANTORIO_PACKAGE_OUT:-$BUILD_DIR/cantorio.deb}
PKG=cantorio
ID=$CANTORIO_IDENTIFIER
ICON_SIZES=(16 24 32 48 64 128 256)

# One date for everything in the package: the last commit's, so rebuilding the same
# sources gives the same metadata.
EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$EPOCH
DAY=$(date -u -d "@$EPOCH" +%Y-%m-%d)
RFC2822=$(date -u -R -d "@$EPOCH")

WORK=$BUILD_DIR/packaging/work
STAGE=$WORK/root
rm -rf "$WORK"
mkdir -p "$STAGE"

# Fills the @NAME@ fields of a template from the identity.
fill() {
  sed -e "s|@PRODUCT_NAME@|$CANTORIO_PRODUCT_NAME|g" \
      -e "s|@VERSION@|$VERSION|g" \
      -e "s|@IDENTIFIER@|$ID|g" \
      -e "s|@DESCRIPTION@|$CANTORIO_DESCRIPTION|g" \
      -e "s|@COMPANY@|$CANTORIO_COMPANY|g" \
      -e "s|@DATE@|$DAY|g" \
      -e "s|@RFC2822_DATE@|$RFC2822|g" \
      "$1"
}

# The program, in the package's own folder; /usr/bin holds a link to it. Installed there,
# the program takes /usr/share/cantorio as its resource directory.
install -d "$STAGE/usr/lib/$PKG" "$STAGE/usr/bin"
install -m 0755 "$EXE" "$STAGE/usr/lib/$PKG/$PKG"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$STAGE/usr/lib/$PKG/$PKG"
ln -s "../lib/$PKG/$PKG" "$STAGE/usr/bin/$PKG"

# Desktop entry, icons, AppStream metadata.
install -d "$STAGE/usr/share/applications" "$STAGE/usr/share/metainfo"
fill packaging/cantorio.desktop.in > "$STAGE/usr/share/applications/$ID.desktop"
fill packaging/cantorio.metainfo.xml.in > "$STAGE/usr/share/metainfo/$ID.metainfo.xml"
for size in "${ICON_SIZES[@]}"; do
  dir=$STAGE/usr/share/icons/hicolor/${size}x${size}/apps
  install -d "$dir"
  gdk-pixbuf-thumbnailer -s "$size" "$ICON_SOURCE" "$dir/$ID.png"
  got=$(file -b "$dir/$ID.png")
  case $got in *", $size x $size,"*) ;; *) echo "package: icon $size: $got" >&2; exit 1 ;; esac
done

# Documentation and manual page.
install -d "$STAGE/usr/share/doc/$PKG" "$STAGE/usr/share/man/man1" "$STAGE/usr/share/lintian/overrides"
install -m 0644 packaging/copyright "$STAGE/usr/share/doc/$PKG/copyright"
fill packaging/changelog | gzip -9n > "$STAGE/usr/share/doc/$PKG/changelog.gz"
fill packaging/cantorio.1 | gzip -9n > "$STAGE/usr/share/man/man1/$PKG.1.gz"
if [ -s packaging/lintian-overrides ]; then
  install -m 0644 packaging/lintian-overrides "$STAGE/usr/share/lintian/overrides/$PKG"
else
  rmdir "$STAGE/usr/share/lintian/overrides" "$STAGE/usr/share/lintian"
fi

desktop-file-validate "$STAGE/usr/share/applications/$ID.desktop"
appstreamcli validate --no-net --explain "$STAGE/usr/share/metainfo/$ID.metainfo.xml"

# Run-time dependencies: the shared libraries the program links (WebKitGTK, GTK, libsoup,
# libzip, libcurl...), as dpkg-shlibdeps finds them, plus the GStreamer plugins the web
# engine needs to play MP3 recordings.
mkdir -p "$WORK/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$PKG" "$PKG" > "$WORK/shlibs/debian/control"
# (Its warning that the binary is not yet in a package's build folder does not apply.)
SHLIBS=$(cd "$WORK/shlibs" && dpkg-shlibdeps -O "$STAGE/usr/lib/$PKG/$PKG" 2> >(grep -v "should already be installed" >&2) \
  | sed -n 's/^shlibs:Depends=//p')
[ -n "$SHLIBS" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
DEPENDS="$SHLIBS, gstreamer1.0-plugins-good, gstreamer1.0-libav"

find "$STAGE" -type d -exec chmod 0755 {} +
find "$STAGE" -type f ! -path "*/usr/lib/$PKG/$PKG" -exec chmod 0644 {} +
find "$STAGE" -exec touch -h -d "@$EPOCH" {} +

INSTALLED_SIZE=$(du -sk --apparent-size "$STAGE" | cut -f1)
install -d "$STAGE/DEBIAN"
fill packaging/control.in \
  | sed -e "s|@INSTALLED_SIZE@|$INSTALLED_SIZE|" -e "s|@DEPENDS@|$DEPENDS|" > "$STAGE/DEBIAN/control"
(cd "$STAGE" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$STAGE/DEBIAN/md5sums"
chmod 0644 "$STAGE/DEBIAN/control" "$STAGE/DEBIAN/md5sums"

mkdir -p "$(dirname "$OUT")"
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$OUT" >/dev/null
echo "package: $OUT ($PKG $VERSION amd64)"

if [ "${CANTORIO_LINTIAN:-1}" != 0 ] && command -v lintian >/dev/null; then
  # Errors fail the build; the remaining warnings are explained in packaging/lintian-overrides.
  lintian --fail-on error --tag-display-limit 0 "$OUT"
fi
