#!/usr/bin/env bash
# A wide tree (half the directories straight below the top, each holding one
# of the other half) scanned, then recalculated from the root, at growing sizes: the time per
# directory must stay flat, since picking the next pending directory never
# walks over finished ones.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${BENCH:-$repo/build/bench/velmora-bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for dirs in 50000 100000 200000 400000; do
  "$bench" make-tree --wide --dirs "$dirs" --files "$dirs" "$tmp/w$dirs" >/dev/null
  "$bench" scan --quiet "$tmp/w$dirs" >/dev/null
  # The scan, then Recalculate of the root: it removes and rebuilds everything below.
  summary=$(echo go | "$bench" scan --quiet --recalc "$tmp/w$dirs" "$tmp/w$dirs")
  seconds=$(sed -n '1s/.* seconds=\([^ ]*\).*/\1/p' <<<"$summary")
  recalc=$(sed -n '2s/.* seconds=\([^ ]*\).*/\1/p' <<<"$summary")
  top=$(find "$tmp/w$dirs" -mindepth 1 -maxdepth 1 -type d | wc -l)
  awk -v d="$dirs" -v s="$seconds" -v r="$recalc" -v t="$top" \
    'BEGIN { printf "dirs=%d top_children=%d seconds=%.3f us_per_dir=%.2f recalc_us_per_dir=%.2f\n", d, t, s, s * 1e6 / d, r * 1e6 / d }'
  rm -rf "$tmp/w$dirs"
done
