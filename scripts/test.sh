#!/usr/bin/env bash
# Builds everything from nothing and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh tests windows bench

# Every process started from here on carries a mark; at the end none may be
# left running, whatever ended the run.
source scripts/stray_processes.sh
stray_mark
finish() {
  local status=$?
  printf '\n== processes left running\n'
  if stray_check; then echo "none"; else status=1; fi
  exit "$status"
}
trap finish EXIT

jobs=$(nproc)
build=${BUILD_DIR:-build}

step() { printf '\n== %s\n' "$*"; }

step "build and test"
cmake -S . -B "$build/main" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHANPLAY_WERROR=ON
cmake --build "$build/main" -j "$jobs"
ctest --test-dir "$build/main" -j "$jobs" --output-on-failure --timeout 600

step "bad inputs and soak"
# What each bad input gave, and the soak's figures, from the run above.
grep -h -E '^(bad input |after |resident growth|[0-9.]+ s; |random calls)' "$build/main/Testing/Temporary/LastTest.log" || true

step "exported symbols"
# The six functions, each at version node CHANPLAY_1, and that node itself.
symbols=$(nm -D --defined-only "$build/main/libchanplay.so")
exports=$(awk '$2 != "A" {print $3}' <<<"$symbols" | sed 's/@@CHANPLAY_1$//' | sort | tr '\n' ' ')
nodes=$(awk '$2 == "A" {print $3}' <<<"$symbols" | tr '\n' ' ')
expected="m_Dispose m_GetState m_Init m_Play m_Stop m_Volume "
if [[ "$exports" != "$expected" || "$nodes" != "CHANPLAY_1 " ]]; then
  echo "libchanplay.so exports: $exports nodes: $nodes (expected: $expected nodes: CHANPLAY_1)"
  exit 1
fi
echo "$exports(version node $nodes)"
# What only tests and the benchmark use is not in the shipped library.
if nm -C "$build/main/libchanplay.so" | grep -E 'SetOutput|SetLargestStored|SilentOutput|NullStream|CaptureOutput|null_platform'; then
  echo "libchanplay.so holds test-only code (above)"
  exit 1
fi

step "installed library: hosts built against it, the installed demo"
bash scripts/test_consumers.sh "$build/main" "$build/consumers"

step "Debian source package: built from a copy of the tree, lintian, built again elsewhere"
bash scripts/test_debian.sh "$build/debian"

step "the demo script as a user runs it"
bash scripts/test_demo.sh "$build/main"

step "address and undefined-behaviour sanitizers"
cmake -S . -B "$build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHANPLAY_WERROR=ON \
  -DCHANPLAY_SANITIZE=address,undefined
cmake --build "$build/asan" -j "$jobs"
# What a listener hears is judged in the stage above: the sanitizers slow our
# code on the stream's thread past what a 15 ms stream allows on a loaded
# machine, which would judge the sanitizer; every path those tests take is
# run here by the others.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build/asan" -LE listen -j "$jobs" --output-on-failure --timeout 600
grep -h -E '^(after |[0-9.]+ s; )' "$build/asan/Testing/Temporary/LastTest.log" || true

step "thread sanitizer (concurrency tests, over the test graph and over GStreamer)"
tsan_began=$SECONDS
cmake -S . -B "$build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHANPLAY_WERROR=ON \
  -DCHANPLAY_SANITIZE=thread
# Address-space randomisation off: some kernels map where TSan's shadow lives.
# The build too, since it runs the test programs to list their tests.
setarch "$(uname -m)" -R cmake --build "$build/tsan" -j "$jobs"
# Every report is written down and judged afterwards (scripts/tsan_reports.sh):
# GLib and GStreamer are not instrumented and raise reports of their own.
# An absolute folder: each test runs in a folder of its own.
reports="$(cd "$build/tsan" && pwd)/reports"
rm -rf "$reports" && mkdir -p "$reports"
# GLib and GStreamer hand their objects between threads with locks the
# sanitizer cannot see. Their memory goes through malloc (not GLib's slices),
# and what their uninstrumented code does through the sanitizer's
# interceptors (allocating, copying) is not taken for an access: every
# access made by our code is still checked, against every other.
G_SLICE=always-malloc TSAN_OPTIONS="halt_on_error=0 exitcode=0 ignore_noninstrumented_modules=1 log_path=$reports/tsan" \
  setarch "$(uname -m)" -R \
  ctest --test-dir "$build/tsan" -L concurrency -j "$jobs" --output-on-failure --timeout 600
grep -h -E '^random calls' "$build/tsan/Testing/Temporary/LastTest.log" || true
tsan_verdict=0
bash scripts/tsan_reports.sh . "$reports" || tsan_verdict=$?
echo "thread sanitizer stage: $((SECONDS - tsan_began)) s"

step "Windows DLL under Wine"
bash scripts/test_windows.sh "$build/windows"

# Last: it installs the library into the system, which no test of a build
# tree may load.
step "Debian packages installed: their autopkgtests, then removed"
bash scripts/test_debian.sh --installed "$build/debian"

# Reports with our code on top fail the run, once the last stage has run too.
if ((tsan_verdict != 0)); then
  echo "ThreadSanitizer found reports with our code on top (listed above)"
  exit 1
fi
