#!/usr/bin/env bash
# What counting by disk usage and once per hard link costs over counting by
# length, warm, all cores, alternating rounds: target at most 1.05.
# usage: bench/counting-bench.sh [--runs N] [TREE]   (default: a make-tree tree of
# 100,000 directories and 1,000,000 files, made in a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
runs=9
while (($#)); do
  case "$1" in
  --runs) runs=$2; shift 2 ;;
  *) break ;;
  esac
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$(tree_or_make "${1:-}" tree --dirs 100000 --files 1000000)

seconds() { field seconds "$("$bench" scan --quiet "$@" "$tree")"; }
seconds >/dev/null
: >"$tmp/rows"
for ((i = 0; i < runs; i++)); do
  l=$(seconds)
  d=$(seconds --disk-usage --hard-links-once)
  echo "length=${l}s disk_usage_links_once=${d}s"
  echo "$l $d $(awk -v a="$d" -v b="$l" 'BEGIN { printf "%.6f", a / b }')" >>"$tmp/rows"
done
echo "cores=$(nproc) disk_usage_links_once_vs_length=$(printf '%.2f' "$(column_median "$tmp/rows" 3)")"
