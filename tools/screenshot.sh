#!/usr/bin/env bash
# Makes docs/screenshot.png and docs/treemap.png from the real program: a
# sample tree scanned in a window on a virtual X display, captured once the
# window has settled, then its treemap.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
out=$root/docs/screenshot.png
treemap_out=$root/docs/treemap.png

"$root/tools/setup.sh" xvfb xdotool imagemagick
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmora velmora-bench -j "$(nproc)"

work=$(mktemp -d -t vm.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

tree=$work/tree
"$build/bench/velmora-bench" make-tree --seed 5 --dirs 40 --files 400 "$tree" >/dev/null

# Xvfb picks a free display and writes its number once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# Default settings, whatever the user has stored.
mkdir -p "$work/config"
XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$build/app/velmora" "$tree" 2>"$work/velmora.log" &
app_pid=$!
window=$(timeout 20 xdotool search --sync --name "Velmora build" | head -n 1) || {
  echo "no Velmora window appeared" >&2
  cat "$work/velmora.log" >&2
  exit 1
}
# Two captures are alike when they differ in no more pixels than a blinking
# text cursor takes.
alike() {
  local changed
  changed=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  [ "${changed%% *}" -lt 40 ] 2>/dev/null
}

timeout 10 xdotool windowfocus --sync "$window"
sleep 0.5
import -window "$window" "$work/before.ppm"
xdotool key alt+g

# Settled once two captures in a row are alike and the list has changed.
previous=
settled=
for i in $(seq 20); do
  sleep 0.5
  shot=$work/shot-$i.ppm
  import -window "$window" "$shot"
  if [ -n "$previous" ] && alike "$previous" "$shot" && ! alike "$work/before.ppm" "$shot"; then
    settled=$shot
    break
  fi
  previous=$shot
done
[ -n "$settled" ] || { echo "the window did not settle; keeping the last capture" >&2; settled=$shot; }

mkdir -p "$(dirname "$out")"
convert "$settled" -strip "$out"
echo "Wrote $out"

# The treemap of a tree shaped as real ones are (the sample tree's few
# sparse files of several GiB would fill it): this machine's /usr/share.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$build/app/velmora" /usr/share 2>"$work/velmora.log" &
app_pid=$!
window=$(timeout 20 xdotool search --sync --name "Velmora build" | head -n 1)
timeout 10 xdotool windowfocus --sync "$window"
xdotool key alt+g
sleep 3
xdotool key F9
treemap=$(timeout 20 xdotool search --sync --name "Velmora Treemap" | head -n 1) || {
  echo "no treemap window appeared" >&2
  cat "$work/velmora.log" >&2
  exit 1
}
sleep 1
import -window "$treemap" "$work/treemap.ppm"
convert "$work/treemap.ppm" -strip "$treemap_out"
echo "Wrote $treemap_out"
