#!/usr/bin/env bash
# One flat directory of a million files: too large to be read ahead whole, it
# must still be read on every core while read-ahead holds only a few batches.
#   seconds with all cores against one thread, gdu and du -s; peak memory
# usage: bench/flat-dir.sh [--runs N] [DIR]   (default: made in a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
runs=3
if [ "${1:-}" = --runs ]; then
  runs=$2
  shift 2
fi
"$repo/tools/setup.sh" gdu time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dir=$(tree_or_make "${1:-}" flat --dirs 0 --files 1000000)

measure() { wall_and_peak "$@"; }

measure "$bench" scan --quiet "$dir" >/dev/null
: >"$tmp/rows"
for ((i = 0; i < runs; i++)); do
  read -r v vm < <(measure "$bench" scan --quiet "$dir")
  read -r o om < <(measure "$bench" scan --quiet --threads 1 "$dir")
  read -r g _ < <(measure gdu -n -p -s "$dir")
  read -r d _ < <(measure du -s "$dir")
  echo "velmora=${v}s velmora_1=${o}s gdu=${g}s du=${d}s velmora_kib=$vm velmora_1_kib=$om"
  echo "$v $o $g $d $vm $om" >>"$tmp/rows"
done
col() { column_median "$tmp/rows" "$1"; }
v=$(col 1) o=$(col 2) g=$(col 3) d=$(col 4) vm=$(col 5) om=$(col 6)
echo "flat cores=$(nproc) entries=$(find "$dir" -maxdepth 1 -mindepth 1 | wc -l) velmora_vs_1_thread=$(ratio2 "$v" "$o") velmora_vs_gdu=$(ratio2 "$v" "$g") velmora_vs_du=$(ratio2 "$v" "$d") memory_kib=$vm memory_1_thread_kib=$om"
