#!/usr/bin/env bash
# A chain of nested directories, one inside the other: adding a directory's
# figures to its ancestors must cost a step per ancestor, never a look-up of
# each ancestor's path (which made such a chain take cubic time).
#   seconds against du -s, with all cores and on one thread; peak memory
# usage: bench/deep-chain.sh [--runs N] [--depth N] [DIR]   (default: 10,000 deep, made in a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
runs=5
depth=10000
while [ $# -gt 0 ]; do
  case $1 in
  --runs) runs=$2; shift 2 ;;
  --depth) depth=$2; shift 2 ;;
  *) break ;;
  esac
done
"$repo/tools/setup.sh" time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dir=$(tree_or_make "${1:-}" chain --chain --dirs "$depth" --files "$depth")

measure() { wall_and_peak "$@"; }

measure "$bench" scan --quiet "$dir" >/dev/null
: >"$tmp/rows"
for ((i = 0; i < runs; i++)); do
  read -r v vm < <(measure "$bench" scan --quiet "$dir")
  read -r o _ < <(measure "$bench" scan --quiet --threads 1 "$dir")
  read -r d _ < <(measure du -s "$dir")
  echo "velmora=${v}s velmora_1=${o}s du=${d}s velmora_kib=$vm"
  echo "$v $o $d $vm $(ratio2 "$v" "$d") $(ratio2 "$o" "$d")" >>"$tmp/rows"
done
col() { column_median "$tmp/rows" "$1"; }
echo "chain depth=$depth cores=$(nproc) velmora_vs_du=$(col 5) velmora_1_thread_vs_du=$(col 6) velmora_s=$(col 1) du_s=$(col 3) memory_kib=$(col 4)"
