#!/usr/bin/env bash
# Builds the library and its benchmark in Release and runs the benchmark:
# ours (the shipped libchanplay.so through a private sound server, and the
# same pieces on the silent output) against bare framework pipelines, the
# framework's floor and SDL_mixer, in one run. Writes bench/RESULTS.md and
# the chart bench/start_ratios.svg, and prints the report too. Extra
# arguments are passed on (--quick for a short run, --only MEASURE).
set -euo pipefail
cd "$(dirname "$0")/.."
# gnuplot draws the chart; only the bench needs it.
CHANPLAY_EXTRA_PACKAGES="gnuplot-nox ${CHANPLAY_EXTRA_PACKAGES:-}" bash scripts/setup.sh demo server bench

build=${BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHANPLAY_TESTS=OFF -DCHANPLAY_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

report=$build/RESULTS.md
chart_data=$build/start_ratios.dat
{
  printf '# Benchmark results\n\n'
  printf 'Written by `bash scripts/bench.sh%s` (Release build), as printed; one run, ' "${*:+ $*}"
  printf 'every contestant of a table measured in it, turn by turn. Ratios are ours/peer.\n'
  printf 'Chart of the warm start ratios: [start_ratios.svg](start_ratios.svg).\n\n'
  "$build/bench/chanplay_bench" --chart "$chart_data" "$@"
  # The Windows DLLs' m_Play under Wine, beside the Linux figures above.
  if command -v wine >/dev/null; then
    printf '\n### Start latency of the Windows DLL under Wine (ms)\n\n| Measure | median | p90 |\n|---|---|---|\n'
    bash scripts/test_windows.sh "${BUILD_DIR:-build}/windows-bench" --bench 50
  fi
  printf '\n'
  cat bench/notes.md
} | tee "$report"
cp "$report" bench/RESULTS.md
if [[ -s $chart_data ]]; then
  gnuplot -e "data='$chart_data'; out='bench/start_ratios.svg'" bench/start_ratios.gp
fi
