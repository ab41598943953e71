#!/usr/bin/env bash
# Cross-builds chanplay.dll and its host test with mingw-w64, checks the
# DLL's exports, and runs the host test under Wine in a prefix of its own.
# Usage: scripts/test_windows.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHANPLAY_WERROR=ON
cmake --build "$build" -j "$(nproc)"
dll="$build/windows/chanplay.dll"
exe="$build/windows/chanplay_host_test.exe"

# The six names at ordinals 1 to 6 and nothing else.
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
exports=$(awk '
  /Ordinal Base/ { base = $NF }
  /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
  table && /^$/ { table = 0 }
  table { gsub(/[][]/, ""); printf "%d %s ", $1 + base, $2 }' <<<"$dump")
expected="1 m_Dispose 2 m_GetState 3 m_Init 4 m_Play 5 m_Stop 6 m_Volume "
if [[ "$exports" != "$expected" ]]; then
  echo "chanplay.dll exports: $exports (expected: $expected)"
  exit 1
fi
echo "$exports"
# Linked statically: only system DLLs are imported.
for bin in "$dll" "$exe"; do
  if x86_64-w64-mingw32-objdump -p "$bin" | grep -Ei 'DLL Name: *lib(stdc\+\+|gcc|winpthread)'; then
    echo "$bin needs a toolchain runtime DLL"
    exit 1
  fi
done

# Wine in a throw-away prefix, with ALSA's default device a null sink: with no
# sound device the filter graph manager cannot render audio at all.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$HOME"
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"

if ! timeout -k 10 180 wineboot -i >"$scratch/wineboot.log" 2>&1; then
  cat "$scratch/wineboot.log"
  echo "wineboot failed"
  exit 1
fi
# Wine and GStreamer talk on stderr; it is shown only when the test fails.
if ! timeout -k 10 300 wine "$exe" 2>"$scratch/wine.log"; then
  echo "-- wine's stderr:"
  tail -n 50 "$scratch/wine.log"
  exit 1
fi
