#!/usr/bin/env bash
# Cross-builds chanplay.dll and its tests with mingw-w64 for 64-bit and 32-bit
# Windows, checks each DLL's exports, imports and stripping, and runs the
# tests of both under Wine in one prefix of its own, the last of them heard
# through Wine's pulse driver in a private PulseAudio.
# Usage: scripts/test_windows.sh BUILD_DIR [--bench STARTS]
#   --bench STARTS: instead of the tests, time STARTS starts of m_Play under
#   Wine for each architecture and print them as Markdown table rows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
bench=
if [[ ${2:-} == --bench ]]; then bench=${3:?number of starts}; fi

# x86_64 and i686: triple, toolchain file.
arches=("x86_64-w64-mingw32 windows/mingw-w64.cmake" "i686-w64-mingw32 windows/mingw-w64-i686.cmake")

# What a DLL of ours may import: system libraries only, no toolchain runtime.
system_dlls=" KERNEL32.dll msvcrt.dll ole32.dll VERSION.dll "

check_binaries() {
  local triple=$1 dir=$2 dll=$2/chanplay.dll
  local objdump=$triple-objdump
  # The six plain names at ordinals 1 to 6 and nothing else: no leading
  # underscore or @N from a 32-bit calling convention.
  local exports expected="1 m_Dispose 2 m_GetState 3 m_Init 4 m_Play 5 m_Stop 6 m_Volume "
  exports=$($objdump -p "$dll" | awk '
    /Ordinal Base/ { base = $NF }
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && /^$/ { table = 0 }
    table { gsub(/[][]/, ""); printf "%d %s ", $1 + base, $2 }')
  if [[ "$exports" != "$expected" ]]; then
    echo "$triple chanplay.dll exports: $exports (expected: $expected)"
    return 1
  fi
  echo "$triple exports: $exports"
  local bin name
  for bin in "$dll" "$dir"/*.exe; do
    for name in $($objdump -p "$bin" | awk '/DLL Name:/ { print $3 }'); do
      if [[ "$system_dlls" != *" $name "* ]]; then
        echo "$bin imports $name, not a system DLL"
        return 1
      fi
    done
  done
  # Stripped, with the debug information beside it and linked by name.
  local sections
  sections=$($objdump -h "$dll" | awk '$2 ~ /^\./ { print $2 }')
  if grep -q '^\.debug' <<<"$sections" || ! grep -qx '\.gnu_debuglink' <<<"$sections"; then
    echo "$dll is not stripped with a debug link: $(tr '\n' ' ' <<<"$sections")"
    return 1
  fi
  if ! $objdump -s -j .gnu_debuglink "$dll" | grep -q 'chanplay.dll.deb' ||
    ! $objdump -h "$dir/chanplay.dll.debug" | grep -q '\.debug_info'; then
    echo "$dll: debug link or chanplay.dll.debug missing"
    return 1
  fi
  echo "$triple sizes: chanplay.dll $(stat -c %s "$dll") bytes, chanplay.dll.debug $(stat -c %s "$dir/chanplay.dll.debug") bytes"
}

# With --bench, stdout carries only the table rows.
if [[ -n "$bench" ]]; then exec 3>&2; else exec 3>&1; fi
for a in "${arches[@]}"; do
  read -r triple toolchain <<<"$a"
  dir="$build/${triple%%-*}"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHANPLAY_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$(nproc)" >&3
  [[ -n "$bench" ]] || check_binaries "$triple" "$dir/windows"
done

# Wine in a throw-away prefix; a 64-bit prefix runs the 32-bit programs too.
# With no sound device the filter graph manager cannot render audio at all,
# so ALSA gets a configuration of its own whose default device is a null
# sink (the system's would load plugins that 32-bit ALSA may not have).
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" HOME="$scratch/home" ALSA_CONFIG_PATH="$scratch/alsa.conf"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The sound server of the heard test, its silent stream and its recorder.
heard_pids=()
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  local pid
  for pid in "${heard_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${heard_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$HOME" "$scratch/media"
printf 'pcm.!default { type null }\n' >"$ALSA_CONFIG_PATH"

if ! timeout -k 10 180 wineboot -i >"$scratch/wineboot.log" 2>&1; then
  cat "$scratch/wineboot.log"
  echo "wineboot failed"
  exit 1
fi

# Runs one program under Wine; Wine and GStreamer talk on stderr, which is
# shown only when it fails.
run() {
  local log
  log="$scratch/wine-$(basename "$1")-$$.log"
  if ! timeout -k 10 300 wine "$@" 2>"$log"; then
    echo "-- wine's stderr:"
    tail -n 50 "$log"
    return 1
  fi
}

if [[ -n "$bench" ]]; then
  for a in "${arches[@]}"; do
    read -r triple _ <<<"$a"
    run "$build/${triple%%-*}/windows/chanplay_host_test.exe" --time "$bench" "${triple%%-*}"
  done
  exit 0
fi

# Two seconds of tone (the length the host test expects) as Ogg Vorbis and
# as MP3 (constant bit rate, so its length is known without a seek table),
# encoded here since the Windows side has no encoder; Wine decodes them with
# GStreamer again.
tone="audiotestsrc num-buffers=200 samplesperbuffer=441 volume=0.2 ! audio/x-raw,rate=44100,channels=1 ! audioconvert"
gst-launch-1.0 -q $tone ! vorbisenc ! oggmux ! filesink location="$scratch/media/tone.ogg"
gst-launch-1.0 -q $tone ! lamemp3enc target=bitrate cbr=true bitrate=64 ! filesink location="$scratch/media/tone.mp3"
media=$(winepath -w "$scratch/media")

# Both architectures run, whichever fails.
failed=0
for a in "${arches[@]}"; do
  read -r triple _ <<<"$a"
  echo "== $triple under Wine"
  run "$build/${triple%%-*}/windows/chanplay_host_test.exe" "$media" || failed=1
  run "$build/${triple%%-*}/windows/chanplay_apartment_test.exe" || failed=1
done

# Heard: Wine's pulse driver into a private PulseAudio. Its null sink does
# not rewind and a silent 10 ms stream keeps it in real time, so its monitor
# times starts and ends as a device would; parec records the monitor into a
# file the test reads while it plays, and judges afterwards. The driver is
# chosen in the prefix and Wine is let end before the test: a program
# started while Wine's own processes end waits 10 s for COM's RPC service
# in its first CoCreateInstance.
recordings=$(winepath -w "$scratch/heard")
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
timeout 60 wineserver -w
pulse=$scratch/pulse
mkdir -p "$pulse/rt"
chmod 700 "$pulse/rt"
address=unix:$pulse/rt/native
printf 'autospawn = no\n' >"$pulse/client.conf"
export PULSE_CLIENTCONFIG=$pulse/client.conf
HOME=$pulse PULSE_RUNTIME_PATH=$pulse/rt PULSE_STATE_PATH=$pulse/rt setpriv --pdeathsig KILL \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 -L module-native-protocol-unix \
  -L "module-null-sink sink_name=out rate=48000 norewinds=1" >"$pulse/server.log" 2>&1 &
heard_pids+=($!)
for ((tries = 0; tries < 100; tries++)); do
  pactl --server="$address" info >/dev/null 2>&1 && break
  kill -0 "${heard_pids[0]}" 2>/dev/null || break
  sleep 0.1
done
if ! pactl --server="$address" set-default-sink out; then
  cat "$pulse/server.log"
  echo "the private PulseAudio did not start"
  exit 1
fi
setpriv --pdeathsig KILL pacat --server="$address" --playback --raw --format=s16le --rate=48000 --channels=1 \
  --latency-msec=10 /dev/zero 2>"$pulse/silence.log" &
heard_pids+=($!)
# A new null sink renders its first two seconds at once; the silent
# stream's latency holds after them.
sleep 2.1
for a in "${arches[@]}"; do
  read -r triple _ <<<"$a"
  echo "== $triple heard, through Wine's pulse driver"
  recording=$scratch/heard-${triple%%-*}.raw
  setpriv --pdeathsig KILL parec --server="$address" -d out.monitor --raw --format=s16le --rate=48000 \
    --channels=1 --latency-msec=20 >"$recording" 2>"$pulse/recorder.log" &
  recorder=$!
  heard_pids+=("$recorder")
  PULSE_SERVER=$address run "$build/${triple%%-*}/windows/chanplay_heard_test.exe" \
    "$recordings-${triple%%-*}.raw" || failed=1
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
done
exit "$failed"
