#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the test peers
# need. Safe to run again: apt-get update runs only when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev
  libzip-dev zip unzip mdbtools-dev mdbtools
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  lrzsz ckermit gkermit vttest libvterm-dev
  poppler-utils python3 locales
  xvfb xauth xdotool imagemagick faketime
  dbus-daemon at-spi2-core python3-pyatspi
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
