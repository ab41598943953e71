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
