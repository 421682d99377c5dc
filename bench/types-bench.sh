#!/usr/bin/env bash
# What gathering the files' types and ages costs, in one run, warm, all cores:
#   a Go with the statistics / a Go without (scan --no-file-stats), target <= 1.10
#   the store's peak memory with / without, target <= 1.25: by peak RSS less
#   that of an empty scan (the program and its threads), and by the heap's
#   bytes in use that the store holds after the scan (store_kib)
#   the types and ages of the root and of a directory once the scan is done,
#   target <= 100 ms
# usage: bench/types-bench.sh [--runs N] [TREE]   (default: a make-tree tree of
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
mkdir "$tmp/empty"

summary() { "$bench" scan --quiet "$@" | tail -n 1; }
empty=$(field peak_rss_kib "$(summary "$tmp/empty")")
summary "$tree" >/dev/null
: >"$tmp/rows"
# Alternating, so a machine's drift falls on both alike.
for ((i = 0; i < runs; i++)); do
  with=$(summary "$tree")
  without=$(summary --no-file-stats "$tree")
  echo "with=$(field seconds "$with")s without=$(field seconds "$without")s" \
    "with_kib=$(field peak_rss_kib "$with") without_kib=$(field peak_rss_kib "$without")" \
    "store_with_kib=$(field store_kib "$with") store_without_kib=$(field store_kib "$without")"
  echo "$(field seconds "$with") $(field seconds "$without") $(field peak_rss_kib "$with")" \
    "$(field peak_rss_kib "$without") $(field store_kib "$with") $(field store_kib "$without")" >>"$tmp/rows"
done
col() { column_median "$tmp/rows" "$1"; }
w=$(col 1) wo=$(col 2) wm=$(col 3) wom=$(col 4) ws=$(col 5) wos=$(col 6)

# The largest directory right below the root.
dir=$("$bench" scan "$tree" | awk -F'\t' -v top="$tree/" '$2 == "Dir" && index($1, top) == 1 &&
  index(substr($1, length(top) + 1), "/") == 0 && $3 + 0 > most { most = $3 + 0; dir = $1 } END { print dir }')
types=$("$bench" types "$tree" "$dir" | tail -n 1)
ages=$("$bench" types --by age "$tree" "$dir" | tail -n 1)
echo "directory=$dir"
echo "types: $types"
echo "ages: $ages"
echo "warm cores=$(nproc) go_with_vs_without=$(ratio2 "$w" "$wo") go_with_s=$w go_without_s=$wo" \
  "store_memory_with_vs_without=$(ratio2 $((wm - empty)) $((wom - empty))) peak_with_vs_without=$(ratio2 "$wm" "$wom")" \
  "store_heap_with_vs_without=$(ratio2 "$ws" "$wos")" \
  "empty_kib=$empty root_ms=$(field top_ms "$types") directory_ms=$(field item_ms "$types")" \
  "root_ages_ms=$(field top_ms "$ages") directory_ages_ms=$(field item_ms "$ages")"
