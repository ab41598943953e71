#!/usr/bin/env bash
# The Debian source package as a distribution builds it (scripts/build_debian.sh,
# in OUT): what each binary package holds and declares, the debug symbols
# that match the library, and lintian on the source and binary packages with
# no error and no warning. With CI=true (a fresh machine, as root) it also
# installs the packages with apt-get, builds and runs the hosts against that
# copy through a private sound server, and checks that removing the packages
# leaves nothing behind.
#   bash scripts/test_debian.sh OUT
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
began=$SECONDS
bash scripts/build_debian.sh "$out" >/dev/null
out=$(cd "$out" && pwd)
echo "source package and binary packages built from a copy of the tree in $((SECONDS - began)) s"
source scripts/consumer_hosts.sh

version=$(dpkg-parsechangelog -S Version)
project=$(sed -n 's/^#define CHANPLAY_VERSION_[A-Z]* \([0-9]*\)$/\1/p' include/chanplay.h | paste -sd.)
if [[ ${version%-*} != "$project" ]]; then
  echo "debian/changelog says $version, the header $project: the upstream part is the header's version"
  exit 1
fi

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=./usr/lib/$multiarch
overrides=./usr/share/lintian/overrides
declare -A expected_contents=(
  [libchanplay1]="$lib/libchanplay.so.1 -> libchanplay.so.1.0.0.1
$lib/libchanplay.so.1.0.0.1
./usr/share/doc/libchanplay1/changelog.Debian.gz
./usr/share/doc/libchanplay1/copyright
$overrides/libchanplay1"
  [libchanplay-dev]="./usr/include/chanplay.h
$lib/cmake/chanplay/chanplayConfig.cmake
$lib/cmake/chanplay/chanplayConfigVersion.cmake
$lib/cmake/chanplay/chanplayTargets-none.cmake
$lib/cmake/chanplay/chanplayTargets.cmake
$lib/libchanplay.so -> libchanplay.so.1
$lib/pkgconfig/chanplay.pc
./usr/share/doc/libchanplay-dev/README.md.gz
./usr/share/doc/libchanplay-dev/changelog.Debian.gz
./usr/share/doc/libchanplay-dev/copyright
$overrides/libchanplay-dev"
  [chanplay-demo]="./usr/bin/chanplay-demo
./usr/share/doc/chanplay-demo/changelog.Debian.gz
./usr/share/doc/chanplay-demo/copyright
./usr/share/man/man1/chanplay-demo.1.gz
$overrides/chanplay-demo"
)
# What apt sees: the library co-installable across architectures, the
# development package needing nothing of GStreamer's.
declare -A expected_fields=(
  [libchanplay1]="Multi-Arch: same"
  [libchanplay-dev]="Multi-Arch: same
Depends: libchanplay1 (= $version)"
  [chanplay-demo]="Multi-Arch: foreign"
)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
debs=()
for package in libchanplay1 libchanplay-dev chanplay-demo; do
  deb=$out/${package}_${version}_$arch.deb
  debs+=("$deb")
  echo "$(basename "$deb"):"
  dpkg-deb -f "$deb" Depends Multi-Arch Homepage | sed 's/^/  /'
  holds=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {$1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print}' | sort)
  sed 's/^/  /' <<<"$holds"
  if differs "$package's contents" "$(sort <<<"${expected_contents[$package]}")" "$holds"; then exit 1; fi
  fields=$(grep -F -x -f <(echo "${expected_fields[$package]}") <(dpkg-deb -f "$deb" Multi-Arch Depends) || true)
  if differs "$package's fields" "${expected_fields[$package]}" "$fields"; then exit 1; fi
  scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E '(pre|post)(inst|rm)$' || true)
  [[ -z $scripts ]] || { echo "$package has maintainer scripts: $scripts"; exit 1; }
done

# The symbols file names the version node and the six functions, and the
# debug package holds the library's own debug file, found by its build ID.
symbols=$(dpkg-deb -I "${debs[0]}" symbols | awk 'NR > 2 {print $1}' | tr '\n' ' ')
expected_symbols="CHANPLAY_1@CHANPLAY_1 m_Dispose@CHANPLAY_1 m_GetState@CHANPLAY_1 m_Init@CHANPLAY_1 m_Play@CHANPLAY_1 m_Stop@CHANPLAY_1 m_Volume@CHANPLAY_1 "
if differs "libchanplay1's symbols file" "$expected_symbols" "$symbols"; then exit 1; fi
rm -rf "$out/unpacked" && dpkg-deb -x "${debs[0]}" "$out/unpacked"
build_id=$(readelf -n "$out/unpacked/$lib/libchanplay.so.1.0.0.1" | awk '/Build ID/ {print $3}')
dbgsym=$out/libchanplay1-dbgsym_${version}_$arch.deb
if ! grep -q "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug$" <<<"$(dpkg-deb -c "$dbgsym")"; then
  echo "$(basename "$dbgsym") holds no debug file for build ID $build_id"
  exit 1
fi
echo "symbols: $symbols; debug file for build ID $build_id in $(basename "$dbgsym")"

echo "-- lintian on the source package and every binary package"
lintian_began=$SECONDS
lintian --fail-on error,warning --display-info "$out"/*.dsc "$out"/*.deb
echo "lintian: no errors, no warnings ($((SECONDS - lintian_began)) s)"

if [[ "${CI:-}" == true ]]; then
  echo "-- the packages installed with apt-get, the hosts built against the system's copy"
  source scripts/sound_server.sh
  trap sound_server_stop EXIT
  sound_server_start "$out/sound"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[@]}" >"$out/apt.log" 2>&1 ||
    { cat "$out/apt.log"; exit 1; }
  consumers system
  chanplay-demo --version
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q libchanplay1 libchanplay-dev chanplay-demo >>"$out/apt.log" 2>&1
  # With no maintainer script and no configuration file, removing is purging.
  left=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' libchanplay1 libchanplay-dev chanplay-demo 2>/dev/null |
    grep -v '^un' || true)
  [[ -z $left ]] || { echo "left after removal: $left"; exit 1; }
  echo "removed: nothing left"
fi
