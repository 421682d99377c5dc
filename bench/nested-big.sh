#!/usr/bin/env bash
# Directories too large to be read ahead whole, nested, over many ordinary
# subtrees: each is read by the scan itself and starts the read-ahead's order
# anew, so however deep they nest the workers still read what the scan takes
# next. Timed against the floor, as floor-compare.sh does.
# usage: bench/nested-big.sh --floor PATH [--runs N] [--levels L] [--subtrees S] [DIR]
#   (default: 4 levels of 5,000 files over 400 subtrees of 30 directories and
#   3,000 files, made in a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${BENCH:-$repo/build/bench/velmora-bench}
floor=
runs=7
levels=4
subtrees=400
usage() {
  echo "usage: $0 --floor PATH [--runs N] [--levels L] [--subtrees S] [DIR]" >&2
  exit 2
}
while (($#)); do
  case "$1" in
  --floor) (($# >= 2)) || usage; floor=$2; shift 2 ;;
  --runs) (($# >= 2)) || usage; runs=$2; shift 2 ;;
  --levels) (($# >= 2)) || usage; levels=$2; shift 2 ;;
  --subtrees) (($# >= 2)) || usage; subtrees=$2; shift 2 ;;
  -*) usage ;;
  *) break ;;
  esac
done
[[ -n $floor && $runs =~ ^[1-9][0-9]*$ && $levels =~ ^[1-9][0-9]*$ && $subtrees =~ ^[1-9][0-9]*$ ]] || usage
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=${1:-}
if [[ -z $tree ]]; then
  tree=$tmp/nested
  # The innermost level first: make-tree wants an empty directory.
  inner=$tmp/level$levels
  "$bench" make-tree --seed 5 --dirs 0 --files 5000 "$inner" >/dev/null
  for ((s = 0; s < subtrees; s++)); do
    "$bench" make-tree --seed "$((s + 10))" --dirs 30 --files 3000 "$inner/s$s" >/dev/null
  done
  for ((l = levels - 1; l >= 1; l--)); do
    outer=$tmp/level$l
    "$bench" make-tree --seed "$((l + 1))" --dirs 0 --files 5000 "$outer" >/dev/null
    mv "$inner" "$outer/big$((l + 1))"
    inner=$outer
  done
  mv "$inner" "$tree"
fi
"$repo/bench/floor-compare.sh" --floor "$floor" --runs "$runs" --bench "$bench" "$tree"
