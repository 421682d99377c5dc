#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Velmora and runs every test: in a plain
# build, in a Release build as packagers make it, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded parts under ThreadSanitizer;
# then builds the Debian packages and checks what they hold.
# Warnings are errors here, in no other build.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

echo "== format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON
cmake --build build -j "$jobs"
echo "== test"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build (address and undefined behaviour sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON
cmake --build build-asan -j "$jobs"
echo "== test (sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build and test (release, as packagers build it)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON
cmake --build build-release -j "$jobs"
ctest --test-dir build-release --output-on-failure -j "$jobs"

# The scan, the read-ahead, the reader, the snapshots, the file categories,
# the search's order and the tests across them; the window's tests would
# report races inside Qt's own thread pool.
echo "== build and test (thread sanitizer)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON -DVELMORA_WERROR=ON
cmake --build build-tsan -j "$jobs" --target model_tests platform_tests readahead_tests scan_tests snapshot_tests integration_tests types_tests bench_tests velmora-scan
for suite in model_tests platform_tests readahead_tests scan_tests snapshot_tests integration_tests types_tests bench_tests; do
  TSAN_OPTIONS=halt_on_error=1 "build-tsan/tests/$suite" --gtest_brief=1
done

# The Debian packages, built from a copy of the tracked files: dpkg-buildpackage
# writes them beside the tree it builds, which must not be the repo's parent.
echo "== package"
pkg=$(mktemp -d)
trap 'rm -rf "$pkg"' EXIT
package_fault() {
  echo "package: $*" >&2
  exit 1
}
mkdir "$pkg/src" "$pkg/root" "$pkg/tree"
# The tracked files, as a clone has them: a new file is packaged once added.
git ls-files -z | xargs -0 cp -a --parents -t "$pkg/src"
if ! (cd "$pkg/src" && DEB_BUILD_OPTIONS="parallel=$jobs noddebs" dpkg-buildpackage -b -us -uc) >"$pkg/build.log" 2>&1; then
  tail -n 60 "$pkg/build.log"
  package_fault "dpkg-buildpackage failed"
fi
version=$(cd "$pkg/src" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
debs=("$pkg/velmora_${version}_$arch.deb" "$pkg/velmora-scan_${version}_$arch.deb")
lintian --fail-on error "${debs[@]}"
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$pkg/root"
  # The units are templates, each enabled by hand for a directory.
  dpkg-deb -e "$deb" "$pkg/control"
  for script in preinst postinst prerm postrm; do
    if [ -e "$pkg/control/$script" ] && grep -Eq 'deb-systemd-|systemctl' "$pkg/control/$script"; then
      package_fault "the $script of ${deb##*/} enables or starts a unit"
    fi
  done
  rm -r "$pkg/control"
done
depends=$(dpkg-deb -f "${debs[1]}" Depends)
[[ $depends != *qt6* ]] || package_fault "velmora-scan depends on Qt: $depends"
# The unpacked files, found by name: an executable, or any file.
unpacked() {
  local found
  found=$(find "$pkg/root" -name "$1" -type f "${@:2}" -print -quit)
  [ -n "$found" ] || package_fault "the packages hold no $1"
  echo "$found"
}
scan=$(unpacked velmora-scan -perm -u+x)
units=0
while IFS= read -r -d '' unit; do
  # The program the unit starts, as installed: the unpacked velmora-scan.
  program=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$unit")
  [ "$pkg/root$program" -ef "$scan" ] || package_fault "${unit#"$pkg/root"} starts $program, not velmora-scan"
  units=$((units + 1))
done < <(find "$pkg/root" -name 'velmora-snapshot@.service' -print0)
[ "$units" -eq 2 ] || package_fault "$units velmora-snapshot@.service units, not the user's and the system's"
appstreamcli validate --no-net "$(unpacked io.github.velmora.Velmora.metainfo.xml)"
desktop-file-validate "$(unpacked io.github.velmora.Velmora.desktop)"
for program in velmora velmora-scan; do
  said=$("$(unpacked "$program" -perm -u+x)" --version)
  [ "$said" = "$program $version" ] || package_fault "$program --version said: $said"
done
# A small tree: its table, and its export as ncdu reads it back.
mkdir -p "$pkg/tree/a/b"
head -c 5000 /dev/zero >"$pkg/tree/a/one"
head -c 100 /dev/zero >"$pkg/tree/a/b/two"
table=$("$scan" --quiet --cluster 1 "$pkg/tree")
grep -Eq "^ +5100 +2 +$pkg/tree\$" <<<"$table" || package_fault "velmora-scan's table of the tree: $table"
"$scan" --quiet -o "$pkg/tree.json" "$pkg/tree"
read_back=$(ncdu -f "$pkg/tree.json" -o -)
grep -q '{"name":"two","asize":100,' <<<"$read_back" || package_fault "ncdu read the export as: $read_back"
