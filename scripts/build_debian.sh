#!/usr/bin/env bash
# Makes the Debian source package and its binary packages as a distribution
# would, in OUT: copies the tree (what git tracks, and new files it does not
# ignore) to OUT/chanplay-VERSION, makes the upstream tarball from it without
# debian/, then runs dpkg-buildpackage -us -uc there (unsigned). The build
# flags are Debian's, from dpkg-buildflags through debhelper (debian/rules).
# Needs the packages debian/control names under Build-Depends.
#   bash scripts/build_debian.sh OUT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?output folder}
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
upstream=${version%-*}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
src=$out/chanplay-$upstream

mkdir "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude=./build --exclude-vcs -cf - . | tar -xf - -C "$src"
fi
# The same tree gives the same tarball: names sorted, owners and times fixed.
tar -C "$out" --exclude="chanplay-$upstream/debian" --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)" \
  -cJf "$out/chanplay_$upstream.orig.tar.xz" "chanplay-$upstream"

(cd "$src" && dpkg-buildpackage -us -uc -j"$(nproc)") >"$out/build.log" 2>&1 ||
  { tail -n 60 "$out/build.log"; echo "dpkg-buildpackage failed; its log: $out/build.log"; exit 1; }
ls "$out"/*.dsc "$out"/*.deb
