# Sourced: a private PulseAudio with a null sink named "out", for machines
# without an audio output. Runs as root (it says it should not; it works).
#   sound_server_start DIR   starts it in DIR, exports PULSE_RUNTIME_PATH so
#                            clients find it, sets SOUND_SERVER_PID; waits until
#                            `pactl info` answers (at most 10 s)
#   sound_server_stop        ends it by its pid
# Record what it plays from out.monitor (parec -d out.monitor).

sound_server_start() {
  local dir=$1 tries
  mkdir -p "$dir/rt"
  chmod 700 "$dir/rt"
  export PULSE_RUNTIME_PATH=$dir/rt
  # It ends with this shell, however the shell ends.
  HOME=$dir PULSE_STATE_PATH=$dir/rt setpriv --pdeathsig KILL pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    -L module-native-protocol-unix -L "module-null-sink sink_name=out norewinds=1" >"$dir/server.log" 2>&1 &
  SOUND_SERVER_PID=$!
  for ((tries = 0; tries < 100; tries++)); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink out >/dev/null
      return 0
    fi
    if ! kill -0 "$SOUND_SERVER_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "the private sound server did not answer; its log:" >&2
  cat "$dir/server.log" >&2
  sound_server_stop
  return 1
}

sound_server_stop() {
  if [[ -n "${SOUND_SERVER_PID:-}" ]]; then
    kill "$SOUND_SERVER_PID" 2>/dev/null || true
    wait "$SOUND_SERVER_PID" 2>/dev/null || true
    SOUND_SERVER_PID=
  fi
}
