#!/usr/bin/env bash
# Installs what a job needs, on Debian 12, as root; only what is missing.
#   bash scripts/setup.sh [SET...]
# Sets: demo (build the library and play sounds with the demo), server (a
# private sound server, for a machine without an audio output), build (what
# the quick loop, scripts/quick.sh, needs), tests (build and run the tests,
# make and check the Debian packages), windows (the Windows DLLs under
# Wine), bench (the benchmark's peers and servers). With no SET: tests,
# windows and bench, as the test command runs them.
# CHANPLAY_EXTRA_PACKAGES adds more.
set -euo pipefail

demo=(
  g++ cmake ninja-build pkgconf
  # GStreamer: headers, and the plugins the formats need (see README).
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libpulse-dev
  # The store's decoder and resampler.
  libsndfile1-dev libsoxr-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # ALSA, so a machine without a sound server is heard too.
  libasound2-dev
)
# PulseAudio with a null sink, and parec to record what it played.
server=(pulseaudio pulseaudio-utils)
tests=(
  "${demo[@]}" "${server[@]}"
  libgtest-dev libgmock-dev
  # PipeWire with its PulseAudio service and session manager on a bus of
  # its own, the tests' second private sound server.
  pipewire pipewire-bin pipewire-pulse wireplumber dbus
  # ALSA routed to PulseAudio by its plugin, for the ALSA path's tests
  # (PipeWire's plugin is unpacked below).
  libasound2-plugins
  # The Debian source package: its build, its check and its tests.
  dpkg-dev debhelper lintian autopkgtest
  # Rust bindings of the installed header, and a Rust host over them: bindgen
  # loads libclang, which reads the compiler's own headers (stdint.h).
  bindgen libclang1-14 libclang-common-14-dev rustc
  # A Python host through ctypes.
  python3
)
windows=(
  # Cross toolchains for both architectures, and Wine for both (it decodes
  # with the GStreamer plugins of its own architecture); gst-launch-1.0
  # encodes the Windows tests' compressed files.
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine64 wine32:i386 gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  gstreamer1.0-tools
  # The heard test's private PulseAudio and its recorder; Wine's pulse
  # driver comes with Wine, libpulse0 of each architecture with it.
  "${server[@]}"
)
# The benchmark's peers (OpenAL Soft's host decodes with libsndfile), and
# its second server with the headers of the recorder of that server's monitor.
bench=(libsdl2-mixer-dev libopenal-dev libsndfile1-dev pipewire pipewire-bin pipewire-pulse wireplumber dbus
  libpipewire-0.3-dev)

(($#)) || set -- tests windows bench
packages=()
for set in "$@"; do
  case $set in
    demo) packages+=("${demo[@]}") ;;
    server) packages+=("${server[@]}") ;;
    build) packages+=("${tests[@]}") ;;
    tests) packages+=("${tests[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *)
      echo "setup.sh: unknown set '$set' (demo, server, build, tests, windows, bench)" >&2
      exit 2
      ;;
  esac
done

# 32-bit Wine comes from the i386 architecture.
if [[ " $* " == *" windows "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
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

# PipeWire's ALSA plugin, for the ALSA path's tests: its package conflicts
# with pulseaudio, which the tests run too, so its plugin is unpacked from
# the package into a folder of the tests' own instead of installed.
pipewire_alsa=/usr/local/lib/chanplay-tests/pipewire-alsa
if [[ " $* " == *" tests "* && ! -f $pipewire_alsa/libasound_module_pcm_pipewire.so ]]; then
  unpack=$(mktemp -d)
  (cd "$unpack" && apt-get download -q pipewire-alsa 2>/dev/null || { apt-get update -q && apt-get download -q pipewire-alsa; })
  dpkg-deb -x "$unpack"/pipewire-alsa_*.deb "$unpack/root"
  mkdir -p "$pipewire_alsa"
  cp "$unpack"/root/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so "$pipewire_alsa/"
  rm -rf "$unpack"
fi
