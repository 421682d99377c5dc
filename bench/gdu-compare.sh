#!/usr/bin/env bash
# The parallel scan against gdu and du -s on one tree, in one run:
#   warm: velmora (all cores) / gdu, target <= 0.5; velmora --threads 2 / du -s, target <= 0.6
#   cold (page cache dropped before each run; needs root): velmora / gdu, target <= 0.8
#   peak memory: velmora / gdu, target <= 0.1
# usage: bench/gdu-compare.sh [--runs N] [--cold] [TREE]   (default: a make-tree tree of
# 100,000 directories and 1,000,000 files, made in a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
runs=5
cold=0
while (($#)); do
  case "$1" in
  --runs) runs=$2; shift 2 ;;
  --cold) cold=1; shift ;;
  *) break ;;
  esac
done
"$repo/tools/setup.sh" gdu time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$(tree_or_make "${1:-}" tree --dirs 100000 --files 1000000)

drop() { if ((cold)); then sync; echo 3 >/proc/sys/vm/drop_caches; fi; }
measure() {
  drop
  wall_and_peak "$@"
}

((cold)) || { measure gdu -n -p -s "$tree" >/dev/null; measure "$bench" scan --quiet "$tree" >/dev/null; }
: >"$tmp/rows"
for ((i = 0; i < runs; i++)); do
  read -r g gm < <(measure gdu -n -p -s "$tree")
  read -r v vm < <(measure "$bench" scan --quiet "$tree")
  read -r t2 _ < <(measure "$bench" scan --quiet --threads 2 "$tree")
  read -r d _ < <(measure du -s "$tree")
  echo "gdu=${g}s velmora=${v}s velmora_2=${t2}s du=${d}s gdu_kib=$gm velmora_kib=$vm"
  echo "$g $v $t2 $d $gm $vm" >>"$tmp/rows"
done
col() { column_median "$tmp/rows" "$1"; }
g=$(col 1) v=$(col 2) t2=$(col 3) d=$(col 4) gm=$(col 5) vm=$(col 6)
mode=$( ((cold)) && echo cold || echo warm)
echo "$mode cores=$(nproc) velmora_vs_gdu=$(ratio2 "$v" "$g") velmora_threads2_vs_du=$(ratio2 "$t2" "$d") memory_vs_gdu=$(ratio2 "$vm" "$gm")"
