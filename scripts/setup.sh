#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # GStreamer: headers, and the plugins the formats need (see README).
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libpulse-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # The Windows DLLs: cross toolchains for both architectures, and Wine for
  # both (it decodes with the GStreamer plugins of its own architecture);
  # gst-launch-1.0 encodes the Windows tests' compressed files.
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine64 wine32:i386 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  gstreamer1.0-tools
  # The benchmark's peer.
  libsdl2-mixer-dev
  # A private sound server for the tests that listen, and for the programs
  # that play through the installed library; parec records it.
  pulseaudio pulseaudio-utils
  # Checks the Debian packages.
  lintian
)

# 32-bit Wine comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}" ${CHANPLAY_EXTRA_PACKAGES:-}; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
