#!/usr/bin/env bash
# scripts/demo.sh as a user meets it: run from a folder of sounds with
# names relative to it, a wrong option, output to a file (one line per
# change), and Ctrl-C sent to the whole process group as a terminal sends
# it. Always through the private sound server and its recording
# (CHANPLAY_DEMO_RECORD=1), so nothing is played aloud.
#   bash scripts/test_demo.sh MAIN_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tone=$(cd "$1" && pwd)/tools/chanplay_tone
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CHANPLAY_DEMO_RECORD=1

fail() {
  echo "demo.sh: $1; it printed:"
  cat "$work/out" "$work/err"
  exit 1
}
# Runs demo.sh in the sounds' folder; its status in $status, what it
# printed in out and err.
demo() {
  status=0
  (cd "$work/sounds" && bash "$root/scripts/demo.sh" "$@") >"$work/out" 2>"$work/err" || status=$?
}
changes() { grep -cE '^  [0-9-]  (playing|ended|failed) ' "$work/out" || true; }

mkdir -p "$work/sounds/sub"
"$tone" "$work/sounds/a.wav" 0.3 440
"$tone" "$work/sounds/sub/b.wav" 0.3 660

demo a.wav sub/b.wav gone.wav
((status == 1)) || fail "a.wav sub/b.wav gone.wav gave $status, not 1"
grep -qx '2 of 3 started; 1 failed: gone.wav: no such file; all ended' "$work/out" || fail "not the summary expected"
(($(changes) == 5)) || fail "$(changes) lines of change, not 5 (two starts, two ends, one failure)"
grep -qE '^  a\.wav +-1[0-9]\.[0-9] dBFS' "$work/out" && grep -qE '^  b\.wav +-1[0-9]\.[0-9] dBFS' "$work/out" ||
  fail "a.wav and b.wav not heard in the recording"
echo "relative names from the caller's folder: $status, \"$(grep -F ' of 3 started' "$work/out")\"," \
  "$(changes) lines of change"

demo --volume 8 --bogus a.wav
((status == 2)) || fail "--bogus gave $status, not 2"
grep -qF "unknown option '--bogus'" "$work/err" || fail "--bogus not named"
! grep -q 'sound server' "$work/out" || fail "a sound server was started for a wrong option"
echo "a wrong option: $status, \"$(head -1 "$work/err")\", nothing started"

# Ctrl-C while the first of its tones plays: its own process group, as a
# terminal's foreground job has.
(cd "$work/sounds" && exec setsid bash "$root/scripts/demo.sh") >"$work/out" 2>"$work/err" &
pid=$!
for ((i = 0; i < 300; i++)); do
  grep -q '^  0  playing ' "$work/out" && break
  sleep 0.1
done
kill -INT -- "-$pid"
status=0
wait "$pid" || status=$?
((status == 130)) || fail "Ctrl-C gave $status, not 130"
[[ ! -s $work/err ]] || fail "Ctrl-C left messages on stderr"
grep -qx '1 of 4 started; 3 not tried; interrupted' "$work/out" || fail "not the summary expected after Ctrl-C"
! grep -q 'What the sound server played' "$work/out" || fail "levels printed after Ctrl-C"
sleep 0.5
! pgrep -g "$pid" >/dev/null || fail "processes of the group left: $(pgrep -a -g "$pid")"
echo "Ctrl-C: $status, \"$(tail -1 "$work/out")\", nothing on stderr, no process left"
