#!/usr/bin/env bash
# The scan engine's figures in one run, each against its yardstick: the scan
# against the floor warm (a make-tree tree, /usr, and large directories
# nested over many subtrees) and cold (the tree),
# opening ncdu's export and writing one against the scan, and, lest
# anything else step back, the 10,000-deep chain, the flat directory and the
# window's Go against the headless scan. Each line comes from the script
# named before it.
# usage: bench/engine-bench.sh --floor PATH [--runs N] [--no-cold] [TREE]
#   (default TREE: a make-tree tree of 100,000 directories and 1,000,000
#   files made in a temporary directory; cold runs need root)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${BENCH:-$repo/build/bench/velmora-bench}
window_bench=${WINDOW_BENCH:-$(dirname "$bench")/velmora-window-bench}
export BENCH=$bench SCAN=${SCAN:-$(dirname "$(dirname "$bench")")/cli/velmora-scan}
floor=
runs=7
cold=1
usage() {
  echo "usage: $0 --floor PATH [--runs N] [--no-cold] [TREE]" >&2
  exit 2
}
while (($#)); do
  case "$1" in
  --floor) (($# >= 2)) || usage; floor=$2; shift 2 ;;
  --runs) (($# >= 2)) || usage; runs=$2; shift 2 ;;
  --no-cold) cold=0; shift ;;
  -*) usage ;;
  *) break ;;
  esac
done
[[ -n $floor && $runs =~ ^[1-9][0-9]*$ ]] || usage
. "$repo/bench/common.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$(tree_or_make "${1:-}" tree --seed 3 --dirs 100000 --files 1000000)

step() {
  echo "== $*"
  "$@"
}
step "$repo/bench/floor-compare.sh" --floor "$floor" --runs "$runs" --bench "$bench" "$tree" /usr
if ((cold)); then
  step "$repo/bench/floor-compare.sh" --floor "$floor" --runs "$runs" --cold --bench "$bench" "$tree"
fi
step "$repo/bench/nested-big.sh" --floor "$floor" --runs "$runs"
step "$repo/bench/snapshot-bench.sh" --runs "$runs" "$tree"
step "$repo/bench/deep-chain.sh" --runs "$runs"
step "$repo/bench/flat-dir.sh" --runs 3
step "$repo/bench/window-bench.sh" --runs "$runs" --bench "$bench" --window-bench "$window_bench" "$tree"
