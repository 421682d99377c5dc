#!/usr/bin/env bash
# A search against GNU find and against a scan, warm, all cores, alternating
# rounds, medians:
#   velmora-bench find --name '*.dat' / find -name '*.dat', target <= 0.3
#   velmora-bench find --name '*.dat' / velmora-bench scan --quiet, target <= 1.2
#   the time to the first result (first_ms), target <= 100
# usage: bench/find-bench.sh [--runs N] [TREE]   (default: a make-tree tree of
# 100,000 directories and 1,000,000 files, made in a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
runs=7
if [ "${1:-}" = --runs ]; then runs=$2; shift 2; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$(tree_or_make "${1:-}" tree --dirs 100000 --files 1000000)

seconds() { local began; began=$(now); "$@" >/dev/null; awk -v a="$began" -v b="$(now)" 'BEGIN { print b - a }'; }
search() { "$bench" find --name '*.dat' "$tree" >"$tmp/found"; }
# Warm the cache, and see that both find the same.
search
find "$tree" -name '*.dat' >"$tmp/gnu"
[ "$(sed '$d' "$tmp/found" | wc -l)" = "$(wc -l <"$tmp/gnu")" ] || { echo "velmora-bench find and find disagree"; exit 1; }
"$bench" scan --quiet "$tree" >/dev/null
: >"$tmp/rows"
for ((i = 0; i < runs; i++)); do
  ours=$(seconds "$bench" find --name '*.dat' "$tree")
  # Apart from the timed run, which writes to /dev/null as find does.
  search
  first=$(field first_ms "$(tail -n 1 "$tmp/found")")
  gnu=$(seconds find "$tree" -name '*.dat')
  scan=$(seconds "$bench" scan --quiet "$tree")
  echo "find=${ours}s gnu_find=${gnu}s scan=${scan}s first_ms=$first"
  echo "$ours $gnu $scan $first" >>"$tmp/rows"
done
col() { column_median "$tmp/rows" "$1"; }
ours=$(col 1) gnu=$(col 2) scan=$(col 3) first=$(col 4)
echo "warm cores=$(nproc) matches=$(wc -l <"$tmp/gnu") find_vs_gnu_find=$(ratio2 "$ours" "$gnu")" \
  "find_vs_scan=$(ratio2 "$ours" "$scan") find_s=$ours gnu_find_s=$gnu scan_s=$scan first_ms=$first" \
  "summary: $(tail -n 1 "$tmp/found")"
