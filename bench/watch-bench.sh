#!/usr/bin/env bash
# The watch's cost and speed over the make-tree tree (100,001 directories):
# the scan with every directory watched against the scan without (the watch's
# share, target <= 0.5), one file written exact within the settle time plus
# 50 ms with recalculated=1, 10,000 files made in one burst under one
# directory recalculated once, and the CPU taken over 10 s idle.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
runs=5
if [ "${1:-}" = "--runs" ]; then
  runs=$2
  shift 2
fi
tmp=$(mktemp -d)
# What the rounds add to the tree goes at the end, so that a tree given is left as it was.
made=()
trap 'rm -rf "$tmp" "${made[@]}"; [ -n "${WATCH_PID:-}" ] && kill "$WATCH_PID" 2>/dev/null || true' EXIT
tree=$(tree_or_make "${1:-}" tree --dirs 100000 --files 1000000)
settle=500
"$bench" scan --quiet "$tree" >/dev/null # warm the cache

# Lines of the watch's output up to the one starting with $1.
read_until() {
  local line
  while IFS= read -r line <&"${WATCH[0]}"; do
    [[ $line == "$1"* ]] && { echo "$line"; return 0; }
  done
  echo "watch-bench: the watch ended early" >&2
  cat "$tmp/err" >&2
  exit 1
}
# The key=value of the last line of the watch's stderr holding key.
last_field() { field "$1" "$(grep " $1=" "$tmp/err" | tail -n 1)"; }

plain=() watched=()
for ((i = 0; i < runs; i++)); do
  plain+=("$(field seconds "$("$bench" scan --quiet "$tree")")")
  coproc WATCH { exec "$bench" watch --settle "$settle" "$tree" 2>"$tmp/err"; }
  read_until '# ready' >/dev/null
  watched+=("$(last_field scan_seconds)")
  exec {WATCH[1]}>&-
  wait "$WATCH_PID" || true
  unset WATCH_PID
done
plain_s=$(printf '%s\n' "${plain[@]}" | median)
watched_s=$(printf '%s\n' "${watched[@]}" | median)
share=$(awk -v w="$watched_s" -v p="$plain_s" 'BEGIN { printf "%.2f", (w - p) / p }')
echo "scan=${plain_s}s scan_watched=${watched_s}s watch_share=$share (target <= 0.5)"

coproc WATCH { exec "$bench" watch --settle "$settle" "$tree" 2>"$tmp/err"; }
read_until '# ready' >/dev/null
echo "watched=$(last_field watched) unwatched=$(last_field unwatched) limit=$(last_field limit)"
deep=$(find "$tree" -mindepth 6 -type d -print -quit)
[ -n "$deep" ] || deep=$(find "$tree" -mindepth 1 -type d -print -quit)
made+=("$deep/written")
exact=()
for ((i = 0; i < runs; i++)); do
  printf 'written %d\n' "$i" >>"$deep/written"
  echo >&"${WATCH[1]}"
  line=$(read_until '# updated')
  exact+=("$(last_field exact_after_seconds)")
  echo "one file written: exact after $(last_field exact_after_seconds)s, $line"
done
limit=$(awk -v s="$settle" 'BEGIN { printf "%.3f", s / 1000 + 0.05 }')
echo "one_file_exact=$(printf '%s\n' "${exact[@]}" | median)s (target <= ${limit}s, recalculated=1)"

burst=$(find "$tree" -mindepth 3 -type d -print -quit)
made+=("$burst/burst")
mkdir "$burst/burst"
echo >&"${WATCH[1]}"
read_until '# updated' >/dev/null
(cd "$burst/burst" && seq 1 10000 | xargs touch)
echo >&"${WATCH[1]}"
line=$(read_until '# updated')
echo "burst_of_10000: exact after $(last_field exact_after_seconds)s, $line (target recalculated=1)"

sleep 10
echo >&"${WATCH[1]}"
read_until '# updated' >/dev/null
idle=$(grep ' idle_cpu_seconds=' "$tmp/err" | tail -n 1)
echo "idle: $(field idle_seconds "$idle")s wall, $(field idle_cpu_seconds "$idle")s CPU" \
  "($(awk -v c="$(field idle_cpu_seconds "$idle")" -v w="$(field idle_seconds "$idle")" \
    'BEGIN { printf "%.4f", 100 * c / w }')% of a core; target near 0)"
exec {WATCH[1]}>&-
wait "$WATCH_PID" || true
unset WATCH_PID
