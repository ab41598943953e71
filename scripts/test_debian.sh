#!/usr/bin/env bash
# The Debian source package as a distribution builds it (scripts/build_debian.sh,
# in OUT): what each binary package holds and declares, the debug symbols
# that match the library, the build flags' hardening, lintian on the source
# and binary packages with no error and no warning, and the same packages
# built again from another folder. Installs nothing.
#   bash scripts/test_debian.sh OUT
# With --installed, the packages built in OUT are installed and their
# autopkgtests (debian/tests/) run on this machine, as root, against them;
# then they are removed and nothing may be left. The test command runs this
# last, after every test of a build tree, so that none of those loads the
# installed library.
#   bash scripts/test_debian.sh --installed OUT
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(libchanplay1 libchanplay-dev chanplay-demo)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

# Which of the packages dpkg holds in any state but unknown.
installed() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null | grep -v '^un' || true
}

if [[ ${1:-} == --installed ]]; then
  out=$(cd "${2:?output folder}" && pwd)
  debs=()
  for package in "${packages[@]}"; do debs+=("$out/${package}_${version}_$arch.deb"); done
  left=$(installed)
  if [[ -n $left ]]; then
    echo "already installed, so an earlier test may have loaded them: $left"
    echo "remove them first: apt-get remove ${packages[*]}"
    exit 1
  fi
  remove() {
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "${packages[@]}" >>"$out/apt.log" 2>&1
  }
  : >"$out/apt.log"
  # However the tests end, the packages go.
  trap remove EXIT
  began=$SECONDS
  rm -rf "$out/autopkgtest"
  status=0
  # The tests come from the source package, unpacked afresh: no build tree
  # in sight. A hung test fails in minutes, not in autopkgtest's hours.
  autopkgtest --timeout-test=300 --output-dir "$out/autopkgtest" --summary-file "$out/autopkgtest.summary" \
    "${debs[@]}" "$out/chanplay_$version.dsc" -- null >"$out/autopkgtest.log" 2>&1 || status=$?
  for test in $(awk '{print $1}' "$out/autopkgtest.summary" 2>/dev/null); do
    echo "$test:"
    sed 's/^/  /' "$out/autopkgtest/$test-stdout" 2>/dev/null || true
    sed 's/^/  stderr: /' "$out/autopkgtest/$test-stderr" 2>/dev/null || true
  done
  cat "$out/autopkgtest.summary" 2>/dev/null || true
  # 0 is every test passed; 2, one skipped, fails too.
  if ((status != 0)); then
    tail -n 40 "$out/autopkgtest.log"
    echo "autopkgtest gave status $status; its log: $out/autopkgtest.log"
    exit 1
  fi
  echo "autopkgtest: every test passed against the installed packages ($((SECONDS - began)) s)"
  trap - EXIT
  remove || { cat "$out/apt.log"; exit 1; }
  # With no maintainer script and no configuration file, removing is purging.
  left=$(installed)
  [[ -z $left ]] || { echo "left after removal: $left"; exit 1; }
  echo "removed: nothing left"
  exit 0
fi

out=${1:?output folder}
left=$(installed)
[[ -z $left ]] || { echo "installed before the tests, which could load them: $left"; exit 1; }
began=$SECONDS
bash scripts/build_debian.sh "$out" >/dev/null
out=$(cd "$out" && pwd)
echo "source package and binary packages built from a copy of the tree in $((SECONDS - began)) s"
source scripts/consumer_hosts.sh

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
debs=()
for package in "${packages[@]}"; do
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

# Debian's flags reach every compiler run: optimisation, and the fortified
# functions that need it, and the stack protector.
compiles=$(grep -E '^\[[0-9]+/[0-9]+\] /usr/bin/(cc|c\+\+) .* -c ' "$out/build.log" || true)
[[ -n $compiles ]] || { echo "no compiler run in $out/build.log"; exit 1; }
for flag in -O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong; do
  if grep -v -e " $flag " <<<"$compiles"; then
    echo "compiled without $flag (above)"
    exit 1
  fi
done
echo "every compiler run has -O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong"

echo "-- lintian on the source package and every binary package"
lintian_began=$SECONDS
report=$(lintian --fail-on error,warning --display-info "$out"/*.dsc "$out"/*.deb 2>&1) ||
  { echo "$report"; exit 1; }
echo "$report"
# The hardening tags are mostly info tags: any fails here.
if grep -E '^[A-Z]: .*: hardening-' <<<"$report" >/dev/null; then
  echo "lintian finds hardening missing (above)"
  exit 1
fi
echo "lintian: no errors, no warnings, no hardening tag ($((SECONDS - lintian_began)) s)"

echo "-- the same packages built from another folder"
again=$out/rebuilt/in-another-folder
rebuild_began=$SECONDS
# Without the quick tests this time (the first build ran them): nothing
# packaged may depend on them either.
DEB_BUILD_OPTIONS=nocheck bash scripts/build_debian.sh "$again" >/dev/null
differing=()
for deb in "$out"/*.deb; do
  cmp -s "$deb" "$again/$(basename "$deb")" || differing+=("$(basename "$deb")")
done
if ((${#differing[@]})); then
  for deb in "${differing[@]}"; do
    rm -rf "$out/first" "$out/second"
    dpkg-deb -R "$out/$deb" "$out/first" && dpkg-deb -R "$again/$deb" "$out/second"
    echo "$deb differs:"
    diff -rq --no-dereference "$out/first" "$out/second" || true
  done
  exit 1
fi
echo "every .deb the same, byte for byte, built again in $again ($((SECONDS - rebuild_began)) s)"
