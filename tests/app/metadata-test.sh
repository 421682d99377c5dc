#!/usr/bin/env bash
# The desktop entry and the metainfo as the desktop's tools read them, in a
# tree laid out as installed, so that the metainfo's launchable is checked
# against the entry. Errors and warnings fail; hints and pedantic notes do
# not. Skipped (77) without the validator.
set -euo pipefail
what=$1     # desktop-entry or metainfo
app=$2      # the source folder of the entry and the icon
metainfo=$3 # the metainfo as the build made it
id=io.github.velmora.Velmora
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/usr/share/applications" "$tmp/usr/share/metainfo" "$tmp/usr/share/icons/hicolor/scalable/apps"
cp "$app/$id.desktop" "$tmp/usr/share/applications/"
cp "$app/$id.svg" "$tmp/usr/share/icons/hicolor/scalable/apps/"
cp "$metainfo" "$tmp/usr/share/metainfo/$id.metainfo.xml"

status=0
case $what in
desktop-entry)
  command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing: skipped"; exit 77; }
  desktop-file-validate "$tmp/usr/share/applications/$id.desktop" >"$tmp/out" 2>&1 || status=$?
  grep -qE ': (error|warning): ' "$tmp/out" && status=1
  ;;
metainfo)
  command -v appstreamcli >/dev/null || { echo "appstreamcli is missing: skipped"; exit 77; }
  appstreamcli validate-tree --no-net "$tmp/usr" >"$tmp/out" 2>&1 || status=$?
  grep -qE '^ *[EW]: ' "$tmp/out" && status=1
  ;;
*)
  echo "unknown check: $what"
  exit 2
  ;;
esac
cat "$tmp/out"
[ "$status" -eq 0 ] || { echo "$what is not valid"; exit 1; }
echo "$what valid"
