#!/usr/bin/env bash
# Proves the library can be taken by others: installs the build MAIN_BUILD
# into a temporary prefix and builds and runs a small C host against it, once
# through pkg-config and once as a CMake package; then makes the Debian
# packages in OUT, checks what each holds and runs lintian on them. With
# CI=true (a fresh machine) it also installs the packages with apt-get and
# builds the host against the system's copy. The hosts play through a private
# sound server with a null sink.
#   bash scripts/test_consumers.sh MAIN_BUILD OUT
set -euo pipefail
cd "$(dirname "$0")/.."
main_build=$1
out=$2
jobs=$(nproc)
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
prefix=$out/prefix

source scripts/sound_server.sh
trap sound_server_stop EXIT
sound_server_start "$out/sound"

differs() {  # what it is, expected, got
  if [[ "$2" != "$3" ]]; then
    echo "$1 differs from what is expected:"
    diff <(echo "$2") <(echo "$3") || true
    return 0
  fi
  return 1
}

# Builds and runs the host against the chanplay that pkg-config and CMake
# find with the search paths given; $1 names the copy.
consumers() {
  local name=$1 dir=$out/consumer-$1 flags libdir
  mkdir -p "$dir"
  flags=$(pkg-config --cflags --libs chanplay)
  libdir=$(pkg-config --variable=libdir chanplay)
  # shellcheck disable=SC2086  # the flags are words
  cc -std=c89 -pedantic-errors -Wall -Wextra -Werror -Itools tests/consumer/consumer.c tools/tone_wav.c \
    $flags -lm -Wl,-rpath,"$libdir" -o "$dir/pkg-config-consumer"
  echo "pkg-config ($name): $(ldd "$dir/pkg-config-consumer" | grep -o 'libchanplay[^ ]* => [^ ]*')"
  "$dir/pkg-config-consumer" "$dir"

  cmake -S tests/consumer -B "$dir/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$dir/cmake.log" ||
    { cat "$dir/cmake.log"; return 1; }
  cmake --build "$dir/cmake" >>"$dir/cmake.log" || { cat "$dir/cmake.log"; return 1; }
  echo "CMake package ($name): $(ldd "$dir/cmake/consumer" | grep -o 'libchanplay[^ ]* => [^ ]*')"
  "$dir/cmake/consumer" "$dir"
  "$dir/cmake/header_cxx"
}

echo "-- installed into a temporary prefix"
cmake --install "$main_build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . ! -type d | sort)
echo "$installed"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$main_build/CMakeCache.txt" | tr 'A-Z' 'a-z')
expected_install="./bin/chanplay-demo
./include/chanplay.h
./lib/cmake/chanplay/chanplayConfig.cmake
./lib/cmake/chanplay/chanplayConfigVersion.cmake
./lib/cmake/chanplay/chanplayTargets-${build_type}.cmake
./lib/cmake/chanplay/chanplayTargets.cmake
./lib/libchanplay.so
./lib/libchanplay.so.1
./lib/libchanplay.so.1.0.0.1
./lib/pkgconfig/chanplay.pc
./share/doc/chanplay/LICENSE
./share/doc/chanplay/README.md
./share/man/man1/chanplay-demo.1"
if differs "the installed file list" "$expected_install" "$installed"; then exit 1; fi
PKG_CONFIG_PATH=$prefix/lib/pkgconfig CMAKE_PREFIX_PATH=$prefix consumers prefix

echo "-- the README's example host, as shown"
example=$out/consumer-prefix/readme
sed -n '/^## Using chanplay from your program/,/^## /p' README.md | sed -n '/^```c$/,/^```$/p' | sed '1d;$d' \
  >"$example.c"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$example.c" $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs chanplay) \
  -Wl,-rpath,"$prefix/lib" -o "$example"
"$example" "$out/consumer-prefix/tone.wav" && echo "played $out/consumer-prefix/tone.wav"

echo "-- the installed demo"
demo() { LD_LIBRARY_PATH=$prefix/lib "$prefix/bin/chanplay-demo" "$@"; }
expect_demo() {  # status, a line it prints, then its arguments
  local status=$1 line=$2 got=0 said
  shift 2
  said=$(demo "$@" 2>&1) || got=$?
  if [[ $got != "$status" ]] || ! grep -qF -- "$line" <<<"$said"; then
    echo "chanplay-demo $* gave $got (expected $status) and said:"
    echo "$said"
    return 1
  fi
  echo "chanplay-demo $*: $got, \"$(grep -F -- "$line" <<<"$said" | head -1)\""
}
tone=$out/consumer-prefix/tone.wav
names=$out/names
mkdir -p "$names"
cp "$tone" "$names/caf$(printf '\xe9').wav"  # a Latin-1 name: not UTF-8
cp "$tone" "$names/t$(printf '\xc3\xb6')ne.wav"
expect_demo 2 "unknown option '--bogus'" --bogus
expect_demo 0 "chanplay 1.0.0.1" --version
expect_demo 0 "EXIT STATUS" --help
expect_demo 0 "1 of 1 started; it ended" "$tone"
LC_ALL=C expect_demo 1 "2 of 3 started; 1 failed: gone.wav: missing; all ended" \
  "$names/caf$(printf '\xe9').wav" "$names/t$(printf '\xc3\xb6')ne.wav" "$names/gone.wav"
expect_demo 1 "0 of 2 started; 2 failed: names: not a regular file, LICENSE: could not be played" "$names" LICENSE
# Ctrl-C: every channel stopped, 130.
LD_LIBRARY_PATH=$prefix/lib "$prefix/bin/chanplay-demo" >"$out/interrupted.txt" 2>&1 &
sleep 0.5
kill -INT $!
status=0
wait $! || status=$?
if [[ $status != 130 ]] || ! grep -q "4 of 4 started; interrupted" "$out/interrupted.txt"; then
  echo "chanplay-demo interrupted gave $status:"
  cat "$out/interrupted.txt"
  exit 1
fi
echo "chanplay-demo interrupted: $status, \"$(tail -1 "$out/interrupted.txt")\""

echo "-- Debian packages"
# Built as Debian builds packages: its compiler flags with every hardening,
# the preprocessor's among them (CMake reads no CPPFLAGS), the prefix /usr.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S . -B "$out/deb" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DCHANPLAY_DEBIAN=ON \
  -DCHANPLAY_TESTS=OFF -DCHANPLAY_BENCH=OFF >"$out/deb.log"
cmake --build "$out/deb" -j "$jobs" >>"$out/deb.log" || { cat "$out/deb.log"; exit 1; }
(cd "$out/deb" && cpack -G DEB >>"$out/deb.log") || { cat "$out/deb.log"; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=./usr/lib/$multiarch
declare -A expected_deb=(
  [libchanplay1]="$lib/libchanplay.so.1 -> libchanplay.so.1.0.0.1
$lib/libchanplay.so.1.0.0.1
./usr/share/doc/libchanplay1/changelog.gz
./usr/share/doc/libchanplay1/copyright"
  [libchanplay-dev]="./usr/include/chanplay.h
$lib/cmake/chanplay/chanplayConfig.cmake
$lib/cmake/chanplay/chanplayConfigVersion.cmake
$lib/cmake/chanplay/chanplayTargets-none.cmake
$lib/cmake/chanplay/chanplayTargets.cmake
$lib/libchanplay.so -> libchanplay.so.1
$lib/pkgconfig/chanplay.pc
./usr/share/doc/libchanplay-dev/README.md
./usr/share/doc/libchanplay-dev/changelog.gz
./usr/share/doc/libchanplay-dev/copyright"
  [chanplay-demo]="./usr/bin/chanplay-demo
./usr/share/doc/chanplay-demo/changelog.gz
./usr/share/doc/chanplay-demo/copyright
./usr/share/man/man1/chanplay-demo.1.gz"
)
debs=()
for package in libchanplay1 libchanplay-dev chanplay-demo; do
  deb=$(ls "$out/deb/${package}_"*.deb)
  debs+=("$deb")
  echo "$(basename "$deb"):"
  dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
  dpkg-deb -c "$deb" | sed 's/^/  /'
  holds=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {$1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print}' | sort)
  if differs "$package's contents" "$(sort <<<"${expected_deb[$package]}")" "$holds"; then exit 1; fi
done

echo "-- lintian"
lintian --fail-on error --display-info "${debs[@]}" && echo "lintian: no errors"

if [[ "${CI:-}" == true ]]; then
  echo "-- the packages installed with apt-get, the host built against the system's copy"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[@]}" >"$out/apt.log" ||
    { cat "$out/apt.log"; exit 1; }
  consumers system
  chanplay-demo --version
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q libchanplay1 libchanplay-dev chanplay-demo >>"$out/apt.log"
fi
