#!/usr/bin/env bash
# Proves the library can be taken by others: installs the build MAIN_BUILD
# into a prefix in OUT and builds the README's example host against it, by
# the README's own lines; builds and runs the small hosts of tests/consumer/
# against that copy (pkg-config, CMake, bindgen); runs the README's host;
# tries the installed demo. The hosts play through a private sound server
# with a null sink. The Debian packages are tested by scripts/test_debian.sh.
#   bash scripts/test_consumers.sh MAIN_BUILD OUT
set -euo pipefail
cd "$(dirname "$0")/.."
main_build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
tree=$(pwd)

source scripts/sound_server.sh
trap sound_server_stop EXIT
sound_server_start "$out/sound"

source scripts/consumer_hosts.sh

# The README's part on hosts: its example host, and its lines for an install
# into a prefix, which are run as they stand, from a folder holding the host
# and the build as build/main, with HOME in OUT and no search path set.
readme_part=$(sed -n '/^## Using chanplay from your program/,/^## /p' README.md)
readme_block() {  # the README part's block of LANGUAGE that holds TEXT
  awk -v lang="$1" -v text="$2" '
    $0 == "```" lang { inside = 1; block = ""; next }
    inside && $0 == "```" { inside = 0; if (index(block, text)) { printf "%s", block; exit } next }
    inside { block = block $0 "\n" }' <<<"$readme_part"
}
user=$out/user
mkdir -p "$user/build" "$out/home"
ln -s "$(cd "$main_build" && pwd)" "$user/build/main"
readme_block c "int main" >"$user/app.c"
readme_block sh "--prefix" >"$out/readme_prefix.sh"
[[ -s $user/app.c && -s $out/readme_prefix.sh ]] || { echo "the README's host or prefix lines are missing"; exit 1; }
prefix=$out/home/chanplay

echo "-- installed into a prefix and the README's host built, by the README's lines"
# A subshell: the lines export the search paths, which the hosts below use.
(
  unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH LD_LIBRARY_PATH prefix
  cd "$user"
  sed 's/^/+ /' "$out/readme_prefix.sh"
  own_home=$HOME
  export HOME=$out/home
  # shellcheck disable=SC1091
  source "$out/readme_prefix.sh" >/dev/null
  export HOME=$own_home
  if [[ ${prefix:-} != "$out/home/chanplay" ]]; then
    echo "the README's lines install into '${prefix:-}', not \$HOME/chanplay"
    exit 1
  fi
  # Found in the prefix, also where a copy is installed on the system.
  found=$(pkg-config --variable=pcfiledir chanplay) || found=
  if [[ $found != "$prefix/lib/pkgconfig" ]]; then
    echo "after the README's lines pkg-config finds chanplay in '$found', not in the prefix"
    exit 1
  fi
  linked=$(ldd "$user/app" | grep -o 'libchanplay[^ ]* => [^ ]*')
  if [[ $linked != "libchanplay.so.1 => $prefix/lib/libchanplay.so.1" ]]; then
    echo "the README's host finds '$linked', not the prefix's library"
    exit 1
  fi
  echo "the README's host: $linked"
  cd "$tree"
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
  consumers prefix
  found=$(sed -n 's/^chanplay_DIR:PATH=//p' "$out/consumer-prefix/cmake/CMakeCache.txt")
  if [[ $found != "$prefix/lib/cmake/chanplay" ]]; then
    echo "after the README's lines CMake finds chanplay in '$found', not in the prefix"
    exit 1
  fi
)

# The header needs nothing of GStreamer and no static library ships: the
# .pc file answers with no other module in sight.
flags=$(PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig pkg-config --cflags --libs chanplay) ||
  { echo "pkg-config needs more than chanplay.pc"; exit 1; }
echo "pkg-config with chanplay.pc alone: $flags"

tone=$out/consumer-prefix/tone.wav
names=$out/names
mkdir -p "$names"
latin1=$names/caf$(printf '\xe9').wav  # a Latin-1 name: not UTF-8
utf8=$names/t$(printf '\xc3\xb6')ne.wav
surrogate=$names/$(printf '\xed\xb2\x80').wav  # UTF-8's form of U+DC80, which is no character
for name in "$latin1" "$utf8" "$surrogate"; do cp "$tone" "$name"; done

echo "-- the README's example host, as built by the README's lines"
example=$user/app
cc -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" "$user/app.c"
# Each name in two locales: the host reads names as UTF-8 whatever the locale.
for name in "$tone" "$latin1" "$utf8" "$surrogate"; do
  for locale in C C.UTF-8; do
    status=0
    LC_ALL=$locale "$example" "$name" || status=$?
    if ((status != 0)); then
      echo "the README's host gave $status for $(printf '%q' "$name") in the locale $locale"
      exit 1
    fi
  done
done
echo "the README's host played $(basename "$tone") and names in Latin-1, UTF-8 and UTF-8's surrogate form, in C and C.UTF-8"

echo "-- the installed demo, run as installed"
demo() { "$prefix/bin/chanplay-demo" "$@"; }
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
expect_demo 2 "unknown option '--bogus'" --bogus
expect_demo 0 "chanplay 1.0.0.1" --version
expect_demo 0 "EXIT STATUS" --help
expect_demo 0 "1 of 1 started; it ended" "$tone"
LC_ALL=C expect_demo 1 "3 of 4 started; 1 failed: $names/gone.wav: no such file; all ended" \
  "$latin1" "$utf8" "$surrogate" "$names/gone.wav"
# Why, as far as the demo finds out: the format's part is in GStreamer's words.
expect_demo 1 "0 of 2 started; 2 failed: $names: not a regular file (a directory), LICENSE: no decoder for its format (" \
  "$names" LICENSE
# Ctrl-C: every channel stopped, 130.
"$prefix/bin/chanplay-demo" >"$out/interrupted.txt" 2>&1 &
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
