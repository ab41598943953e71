#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # GStreamer: headers, and the plugins the formats need (see README).
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # The Windows DLL: cross toolchain, and Wine (it decodes with the GStreamer plugins above).
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine64
  # The tests' private sound server, and its recorder.
  pulseaudio pulseaudio-utils
  # The benchmark's peer.
  libsdl2-mixer-dev
  # A private sound server for the programs that play through the installed library.
  pulseaudio pulseaudio-utils
  # Checks the Debian packages.
  lintian
)

missing=()
for p in "${packages[@]}" ${CHANPLAY_EXTRA_PACKAGES:-}; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
