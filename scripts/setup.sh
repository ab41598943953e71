#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, as root; asks apt
# only for what is missing.
#   setup.sh          everything scripts/test.sh needs
#   setup.sh build    what building and the quick loop (scripts/quick.sh) need
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # GStreamer: headers, and the plugins the formats need (see README).
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libpulse-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # The benchmark's peer.
  libsdl2-mixer-dev
)
packages=(
  "${build_packages[@]}"
  # The Windows DLLs: cross toolchains for both architectures, and Wine for
  # both (it decodes with the GStreamer plugins of its own architecture);
  # gst-launch-1.0 encodes the Windows tests' compressed files.
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine64 wine32:i386 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  gstreamer1.0-tools
  # The private sound servers of the tests that listen, and of the programs
  # that play through the installed library: PulseAudio, and PipeWire with
  # its PulseAudio service and session manager on a bus of its own; parec
  # records them.
  pulseaudio pulseaudio-utils
  pipewire pipewire-bin pipewire-pulse wireplumber dbus
  # Checks the Debian packages.
  lintian
)

if [[ ${1:-} == build ]]; then
  packages=("${build_packages[@]}")
elif ! dpkg --print-foreign-architectures | grep -qx i386; then
  # 32-bit Wine comes from the i386 architecture.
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
