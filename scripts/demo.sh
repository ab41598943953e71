#!/usr/bin/env bash
# The main job: builds the library and its demo host, then plays sounds on
# the library's channels with a live bar per channel. Arguments go to the
# demo (files to play, --volume STEP, --help); with none it plays tones it
# makes. On a machine with no audio output (no sound server answers, no ALSA
# card) it plays into a private sound server with a null sink, one sound at
# a time, records what the server played as a WAV file and prints the level
# heard per sound.
set -euo pipefail
cd "$(dirname "$0")/.."
# ALSA's sink too, so a machine without a sound server is heard.
CHANPLAY_EXTRA_PACKAGES="gstreamer1.0-alsa" bash scripts/setup.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/main -j "$(nproc)" --target chanplay_demo chanplay_levels
ls -l build/main/libchanplay.so*
demo=build/main/tools/chanplay-demo

source scripts/sound_server.sh
if audio_output_present; then
  exec "$demo" "$@"
fi

# The sounds' names, for labelling the recording: the demo's own tones, or
# the arguments that are not options.
names=()
options=1
for ((i = 1; i <= $#; i++)); do
  arg=${!i}
  if ((options)) && [[ $arg == --volume ]]; then
    ((i++)) || true
  elif ((options)) && [[ $arg == -- ]]; then
    options=0
  elif ((options)) && [[ $arg == -?* ]]; then
    case $arg in --help | -h | --version) exec "$demo" "$@" ;; esac
  else
    names+=("${arg##*/}")
  fi
done
((${#names[@]})) || names=(low.wav fifth.wav glide.wav high.wav)

echo "No audio output here (no sound server answers, no ALSA card): playing into a"
echo "private sound server with a null sink, one sound at a time, and recording it."
server_dir=$(mktemp -d)
recorder= keeper=
finish() {
  local pid
  for pid in $recorder $keeper; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  sound_server_stop
  rm -rf "$server_dir"
}
trap finish EXIT
sound_server_start "$server_dir"
# Silence played all along keeps the null sink running, so that the
# recording keeps time between the sounds instead of skipping the quiet; its
# low latency asked for sets the sink's (2 s by default), so that sounds end
# on time and the recording starts at once.
pacat -d out --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 </dev/zero &
keeper=$!
recording=$PWD/build/demo-$(date +%Y%m%d-%H%M%S).wav
parec --latency-msec=20 -d out.monitor --file-format=wav --format=s16le --rate=44100 --channels=2 "$recording" &
recorder=$!
sleep 0.5  # connected and recording before the first sound
status=0
"$demo" --one-by-one "$@" || status=$?
((status != 2)) || exit 2  # a wrong argument: nothing was played
sleep 0.5  # the server's tail
kill "$recorder" && wait "$recorder" 2>/dev/null || true
recorder=
echo "What the sound server played: $recording"
build/main/tools/chanplay_levels "$recording" "${names[@]}"
exit "$status"
