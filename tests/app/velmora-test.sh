#!/usr/bin/env bash
# velmora's own options: answered on standard output before any window.
set -euo pipefail
velmora=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")

# A window would keep the program running until the timeout; a platform that
# does not exist would end it at once: help and version need neither.
for platform in offscreen no-such-platform; do
  for help in --help -h; do
    QT_QPA_PLATFORM=$platform timeout 60 "$velmora" "$help" >"$tmp/out" 2>"$tmp/err" || { echo "$help on $platform failed"; exit 1; }
    head -n 1 "$tmp/out" | grep -q '^usage: velmora '
    grep -q -- '--open FILE' "$tmp/out"
  done
  [ "$(QT_QPA_PLATFORM=$platform timeout 60 "$velmora" --version)" = "velmora $version" ]
done
# After Qt's own options too.
QT_QPA_PLATFORM=offscreen timeout 60 "$velmora" -platform offscreen --version | grep -qx "velmora $version"

echo "velmora tests passed"
