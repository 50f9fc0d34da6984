#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run, test and package.
# Idempotent: packages already present are skipped quickly by checking dpkg first.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config make git ca-certificates
  # native libraries
  libzip-dev zip unzip libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libbrotli-dev brotli libboost-dev
  libwebkit2gtk-4.1-dev libsoup-3.0-dev libgtk-3-dev libegl-dev libgles-dev libxrandr-dev
  # native formatter and static checks
  clang-format clang-tidy
  # native tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev openssl python3 strace
  # the key-to-phones benchmark's timer: real key presses (XTest) and the projector's X damage
  libx11-dev libxtst-dev libxdamage-dev
  # linter of the Python test harness
  flake8
  # media playback inside the web view
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # headless desktop for end-to-end tests
  xvfb xauth dbus dbus-x11 at-spi2-core webkit2gtk-driver fonts-dejavu-core xdotool
  # a phone on a network of its own: a namespace and a veth pair
  iproute2
  # two monitors that a test can plug and unplug: Xorg with the dummy video driver, xrandr
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # browser tests of the website edition, in three engines (WebKit is webkit2gtk-driver's MiniBrowser)
  chromium firefox-esr
  # a real sound server for the tests: a null sink whose monitor the tests record
  pulseaudio pulseaudio-utils
  # printing checked by reading the printed PDF's text back
  poppler-utils
  # sample recordings
  espeak-ng sox libsox-fmt-mp3 lame
  # the Windows edition: cross toolchain, its zlib, wine for its tests, NSIS for its installer
  # (scripts/deps-windows.sh cross-builds the other libraries from Debian's sources)
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis ninja-build
  # packaging
  dpkg-dev fakeroot lintian desktop-file-utils appstream libgdk-pixbuf2.0-bin file imagemagick x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing system packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
