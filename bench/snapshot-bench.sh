#!/usr/bin/env bash
# Snapshots on one tree, warm, all cores, in one run:
#   velmora-scan -o FILE / velmora-bench scan --quiet, target <= 1.5
#   velmora-scan -o FILE / ncdu -o FILE, target <= 0.2
#   velmora-bench scan --import (ncdu's export) / ncdu -f FILE -o /dev/null, target <= 0.5
#   peak memory of that import / of velmora-bench scan --quiet, target <= 1
# usage: bench/snapshot-bench.sh [--runs N] [TREE]   (default: a make-tree tree of
# 100,000 directories and 1,000,000 files, made in a temporary directory)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
scan=${SCAN:-$repo/build/cli/velmora-scan}
runs=5
while (($#)); do
  case "$1" in
  --runs) runs=$2; shift 2 ;;
  *) break ;;
  esac
done
"$repo/tools/setup.sh" ncdu time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$(tree_or_make "${1:-}" tree --dirs 100000 --files 1000000)

# Warm the cache, and ncdu's export for the imports.
"$bench" scan --quiet "$tree" >/dev/null
ncdu -o "$tmp/ncdu.json" "$tree" >/dev/null 2>&1
: >"$tmp/rows"
for ((i = 0; i < runs; i++)); do
  read -r s sm < <(wall_and_peak "$bench" scan --quiet "$tree")
  read -r o _ < <(wall_and_peak "$scan" --quiet -o "$tmp/velmora.json" "$tree")
  read -r n _ < <(wall_and_peak ncdu -o "$tmp/ncdu-again.json" "$tree")
  read -r im imm < <(wall_and_peak "$bench" scan --quiet --import "$tmp/ncdu.json")
  read -r nf _ < <(wall_and_peak ncdu -f "$tmp/ncdu.json" -o /dev/null)
  echo "scan=${s}s scan_o=${o}s ncdu_o=${n}s import=${im}s ncdu_f=${nf}s scan_kib=$sm import_kib=$imm"
  echo "$s $o $n $im $nf $sm $imm" >>"$tmp/rows"
done
col() { column_median "$tmp/rows" "$1"; }
s=$(col 1) o=$(col 2) n=$(col 3) im=$(col 4) nf=$(col 5) sm=$(col 6) imm=$(col 7)
echo "cores=$(nproc) export_vs_scan=$(ratio2 "$o" "$s") export_vs_ncdu=$(ratio2 "$o" "$n") import_vs_ncdu=$(ratio2 "$im" "$nf") import_memory_vs_scan=$(ratio2 "$imm" "$sm")"
