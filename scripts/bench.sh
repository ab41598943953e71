#!/usr/bin/env bash
# Builds the library and its benchmark in Release and runs the benchmark:
# ours (the shipped libchanplay.so, loaded through its header in a process
# of its own) against SDL_mixer 2 on its pulseaudio driver and OpenAL Soft
# on its pulse backend, through a private PulseAudio and a private
# PipeWire, heard on their null sinks' monitors. Writes bench/RESULTS.md
# and prints the report too. Extra arguments go to the benchmark: --quick
# for a short run, --server pulseaudio|pipewire for one server, --only
# fresh|latency|alsa|gaps|eight|starts|stops|memory for one measure, --library PATH to
# measure another build of the library.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo bench

build=${BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHANPLAY_TESTS=OFF -DCHANPLAY_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

report=$build/RESULTS.md
started=$SECONDS
{
  printf '# Benchmark results\n\n'
  printf 'Written by `bash scripts/bench.sh%s` (Release build), as printed; one run, ' "${*:+ $*}"
  printf 'the contestants measured in it turn by turn.\n\n'
  "$build/bench/chanplay_bench" "$@"
  # The Windows DLLs' m_Play under Wine, beside the Linux figures above.
  # A build or run of them that fails is said, and the report kept.
  if command -v wine >/dev/null; then
    printf '\n### Start latency of the Windows DLL under Wine (ms)\n\n'
    if rows=$(bash scripts/test_windows.sh "${BUILD_DIR:-build}/windows-bench" --bench 50); then
      printf '| Measure | median | p90 |\n|---|---|---|\n%s\n' "$rows"
    else
      printf 'Not measured: the Windows DLLs did not build or run (the reason is on stderr).\n'
    fi
  fi
  printf '\nThe whole run took %d min.\n\n' $(((SECONDS - started + 30) / 60))
  cat bench/notes.md
} | tee "$report"
cp "$report" bench/RESULTS.md
