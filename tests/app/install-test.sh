#!/usr/bin/env bash
# An install into a fresh prefix puts every file where the packages take it
# from, and velmora-scan, which servers install without Qt, needs no Qt.
set -euo pipefail
cmake=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }

failed=0
for file in \
  bin/velmora bin/velmora-scan \
  share/applications/io.github.velmora.Velmora.desktop \
  share/icons/hicolor/scalable/apps/io.github.velmora.Velmora.svg \
  share/metainfo/io.github.velmora.Velmora.metainfo.xml \
  share/man/man1/velmora.1 share/man/man1/velmora-scan.1 \
  share/bash-completion/completions/velmora-scan \
  lib/systemd/user/velmora-snapshot@.service lib/systemd/user/velmora-snapshot@.timer \
  lib/systemd/system/velmora-snapshot@.service lib/systemd/system/velmora-snapshot@.timer; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; failed=1; }
done
# Configured files keep no placeholder.
if grep -l '@[A-Z_]*@' -r "$prefix/share" "$prefix/lib"; then
  echo "placeholders left in the files above"
  failed=1
fi
# No Qt symbol; and no Qt library, except where the compiler turns the
# linker's --as-needed off, as it does for the sanitizers.
scan=$prefix/bin/velmora-scan
if command -v nm >/dev/null && nm -D --undefined-only "$scan" | grep -m 5 '@Qt_'; then
  echo "velmora-scan uses Qt"
  failed=1
fi
if command -v readelf >/dev/null && ! readelf -d "$scan" | grep -qE 'NEEDED.*lib[at]san' &&
  readelf -d "$scan" | grep -E 'NEEDED.*Qt'; then
  echo "velmora-scan links Qt"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "install tests passed"
exit "$failed"
