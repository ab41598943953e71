#!/usr/bin/env bash
# The main job: installs what the demo needs (only that), builds the library
# and its demo host, then plays sounds on the library's channels. Arguments
# go to the demo (files to play, taken from the folder the command is run
# in; --volume STEP, --help); with none it plays tones it makes. Where the
# library finds no audio output (no sound server answers, no ALSA card), or
# with CHANPLAY_DEMO_RECORD=1, it installs and starts a private sound server
# with a null sink instead, plays into it one sound at a time, records what
# the server played as a WAV file and prints the level heard per sound.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" demo
build=$root/build/main
echo "Building chanplay and its demo in $build"
mkdir -p "$build"
{
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build" -j "$(nproc)" --target chanplay_demo chanplay_levels chanplay_tone
} >"$build/demo-build.log" 2>&1 || { cat "$build/demo-build.log"; exit 1; }
demo=$build/tools/chanplay-demo
# A wrong option ends it here, before anything starts.
"$demo" --check "$@" >/dev/null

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

# Whether the library reaches an output, as it decides: a silent tone.
if [[ ${CHANPLAY_DEMO_RECORD:-} != 1 ]]; then
  probe=$(mktemp -d)
  "$build/tools/chanplay_tone" "$probe/probe.wav" 0.1 440
  status=0
  "$demo" --volume 100 "$probe/probe.wav" >/dev/null 2>&1 || status=$?
  rm -rf "$probe"
  ((status < 128)) || exit "$status"
  ((status != 0)) || exec "$demo" "$@"
fi

echo "No audio output here (no sound server answers, no ALSA card), or a recording"
echo "was asked for: playing into a private sound server with a null sink, one"
echo "sound at a time, and recording it."
bash "$root/scripts/setup.sh" server
source "$root/scripts/sound_server.sh"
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
# Ctrl-C reaches every process of the terminal's group: the demo stops its
# channels and says so; the helpers below end quietly, their messages kept
# in the server's folder.
sound_server_start "$server_dir"
# Silence played all along keeps the null sink running, so that the
# recording keeps time between the sounds instead of skipping the quiet; its
# low latency asked for sets the sink's (2 s by default), so that sounds end
# on time and the recording starts at once.
pacat -d out --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 </dev/zero 2>"$server_dir/pacat.log" &
keeper=$!
recording=$root/build/demo-$(date +%Y%m%d-%H%M%S).wav
parec --latency-msec=20 -d out.monitor --file-format=wav --format=s16le --rate=44100 --channels=2 "$recording" \
  2>"$server_dir/parec.log" &
recorder=$!
sleep 0.5  # connected and recording before the first sound
status=0
"$demo" --one-by-one "$@" || status=$?
# Interrupted: the demo has said so; what was recorded is cut short.
((status < 128)) || exit "$status"
sleep 0.5  # the server's tail
kill "$recorder" 2>/dev/null && wait "$recorder" 2>/dev/null || true
recorder=
echo "What the sound server played: $recording"
"$build/tools/chanplay_levels" "$recording" "${names[@]}"
exit "$status"
