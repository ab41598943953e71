# Sourced: finds the processes a command started that are still running.
#   stray_mark    exports CHANPLAY_TEST_RUN, a value of its own that every
#                 process started from here on inherits
#   stray_check   lists the processes that still carry it (after 5 s for
#                 those on their way out) and ends them; false when any were left
# A process that clears its environment escapes it; none of ours do.

stray_mark() {
  CHANPLAY_TEST_RUN="$$-$(date +%s%N)"
  export CHANPLAY_TEST_RUN
}

# The pids carrying the mark, this shell aside; read with builtins only, so
# that the search starts no process that would carry it too.
stray_pids() {
  local entry="CHANPLAY_TEST_RUN=$CHANPLAY_TEST_RUN" file pid item
  local -a env
  for file in /proc/[0-9]*/environ; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    { mapfile -d '' env <"$file"; } 2>/dev/null || continue
    for item in "${env[@]}"; do
      if [[ $item == "$entry" ]]; then
        printf '%s\n' "$pid"
        break
      fi
    done
  done
}

stray_check() {
  local tries pids pid
  for ((tries = 0; tries < 50; tries++)); do
    pids=$(stray_pids)
    [[ -z $pids ]] && return 0
    sleep 0.1
  done
  echo "processes this command started are still running (now ended):"
  for pid in $pids; do
    printf '  %s: %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null || true
  done
  return 1
}
