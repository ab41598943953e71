#!/usr/bin/env bash
# Builds the library and its benchmark in Release and runs the benchmark:
# ours against the bare framework pipeline and SDL_mixer, in one run.
# Tables go to stdout (Markdown), progress to stderr. Extra arguments are
# passed on (--quick for a short run with fewer samples).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=${BUILD_DIR:-build}/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHANPLAY_TESTS=OFF -DCHANPLAY_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
"$build/bench/chanplay_bench" "$@"

# The Windows DLLs' m_Play under Wine, beside the Linux figures above.
if command -v wine >/dev/null; then
  printf '\n#### Start latency of the Windows DLL under Wine (ms)\n\n| Measure | median | p90 |\n|---|---|---|\n'
  bash scripts/test_windows.sh "${BUILD_DIR:-build}/windows-bench" --bench 50
fi
