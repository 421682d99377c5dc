#!/usr/bin/env bash
# Recalculate of a tree's root against a fresh Go of it, in the same process
# and run (warm cache): the rescan must cost at most 1.10 x the first scan.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
runs=7
if [ "${1:-}" = "--runs" ]; then
  runs=$2
  shift 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=${1:-}
if [ -z "$tree" ]; then
  tree=$tmp/tree
  "$bench" make-tree "$tree" >/dev/null
fi
"$bench" scan --quiet "$tree" >/dev/null # warm the cache

ratios=()
for ((i = 0; i < runs; i++)); do
  out=$(echo go | "$bench" scan --quiet --recalc "$tree" "$tree")
  go=$(sed -n '1s/.* seconds=\([^ ]*\).*/\1/p' <<<"$out")
  recalc=$(sed -n '2s/.* seconds=\([^ ]*\).*/\1/p' <<<"$out")
  ratio=$(awk -v g="$go" -v r="$recalc" 'BEGIN { printf "%.3f", r / g }')
  echo "go=${go}s recalculate=${recalc}s ratio=$ratio"
  ratios+=("$ratio")
done
median=$(printf '%s\n' "${ratios[@]}" | median)
echo "recalculate_vs_go=$median (target <= 1.10)"
