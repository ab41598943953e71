#!/usr/bin/env bash
# The main job: builds the library and its demo host, then plays sounds on
# the library's channels with a live line per channel. Arguments go to the
# demo (files to play, --volume STEP, --help); with none it plays tones it makes.
set -euo pipefail
cd "$(dirname "$0")/.."
# ALSA's sink too, so a machine without a sound server is heard.
CHANPLAY_EXTRA_PACKAGES="gstreamer1.0-alsa" bash scripts/setup.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/main -j "$(nproc)"
ls -l build/main/libchanplay.so*
build/main/tools/chanplay_demo "$@"
