#!/usr/bin/env bash
# The quick loop for contributors: builds what changed and runs the unit,
# model and end-to-end tests, the model with fewer calls. No soak, sound
# server, sanitizer, package or Windows stage: scripts/test.sh runs them all.
# Asks apt only for missing packages (scripts/setup.sh build).
set -euo pipefail
cd "$(dirname "$0")/.."
began=$(date +%s%N)
bash scripts/setup.sh build

source scripts/stray_processes.sh
stray_mark
trap 'stray_check || exit 1' EXIT

jobs=$(nproc)
build=${BUILD_DIR:-build}/main  # the same folder as the full test command's
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHANPLAY_WERROR=ON
fi
cmake --build "$build" -j "$jobs"
# Two tests a core: most of them wait on sound more than they compute.
CHANPLAY_MODEL_CALLS=${CHANPLAY_MODEL_CALLS:-100000} \
  ctest --test-dir "$build" -L 'unit|model|e2e|concurrency' -LE 'server|soak' -j $((jobs * 2)) \
  --output-on-failure --timeout 600
printf 'quick loop: %.1f s\n' "$(( $(date +%s%N) - began ))e-9"
