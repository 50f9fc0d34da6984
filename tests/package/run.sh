#!/usr/bin/env bash
# The package test: builds cantorio.deb twice (the program's version and a higher one),
# then installs, upgrades and removes it on this machine with apt (test_install.py).
# It changes the system's packages, so it runs only as root with apt and leaves the
# machine as it found it: the package removed.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source "$ROOT/scripts/env.sh"

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "SKIP package test: needs root and apt-get (it installs and removes cantorio.deb)"
  exit 0
fi
if dpkg-query -W -f='${Status}' cantorio 2>/dev/null | grep -q 'install ok installed'; then
  echo "SKIP package test: cantorio is already installed on this machine; not touching it"
  exit 0
fi
for f in "$BUILD_DIR/cantorio-invoke" "$BUILD_DIR/cantorio-automation" "$BUILD_DIR/packaging/identity.env"; do
  [ -e "$f" ] || { echo "package test: missing $f (run make build first)" >&2; exit 1; }
done

# shellcheck source=/dev/null
. "$BUILD_DIR/packaging/identity.env"
OLD=$CANTORIO_VERSION
# The next patch release, for the upgrade.
NEW=$(echo "$OLD" | awk -F. '{ printf "%s.%s.%d", $1, $2, $3 + 1 }')

OUT=$BUILD_DIR/package-test
rm -rf "$OUT"
mkdir -p "$OUT"
cleanup() {
  if dpkg-query -W -f='${Status}' cantorio 2>/dev/null | grep -q 'ok installed\|config-files'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 cantorio >/dev/null || true
  fi
}
trap cleanup EXIT

CANTORIO_PACKAGE_OUT=$OUT/old/cantorio.deb bash scripts/package.sh
CANTORIO_LINTIAN=0 CANTORIO_PACKAGE_VERSION=$NEW CANTORIO_PACKAGE_OUT=$OUT/new/cantorio.deb bash scripts/package.sh

PY=/usr/bin/python3
[ -x $PY ] || PY=python3
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  $PY tests/package/test_install.py \
    --old "$OUT/old/cantorio.deb" --old-version "$OLD" \
    --new "$OUT/new/cantorio.deb" --new-version "$NEW" \
    --invoke "$BUILD_DIR/cantorio-invoke" --automation "$BUILD_DIR/cantorio-automation" \
    --screenshots "$OUT/screenshots"
