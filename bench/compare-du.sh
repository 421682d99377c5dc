#!/usr/bin/env bash
# Times velmora-bench scan against du -s on warm trees, in alternating pairs so
# drift in the machine hits both alike, and works out memory per item.
set -euo pipefail

usage() {
    echo "usage: $0 [--runs N] [--bench PATH-TO-velmora-bench] TREE..." >&2
    exit 2
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="$repo/build/bench/velmora-bench"
runs=7
trees=()
while (($#)); do
    case "$1" in
    --runs)
        (($# >= 2)) || usage
        runs=$2
        shift 2
        ;;
    --bench)
        (($# >= 2)) || usage
        bench=$2
        shift 2
        ;;
    --)
        shift
        trees+=("$@")
        break
        ;;
    -*) usage ;;
    *)
        trees+=("$1")
        shift
        ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
((${#trees[@]})) || usage
[[ -x $bench ]] || {
    echo "$0: no velmora-bench at $bench (build it or pass --bench)" >&2
    exit 2
}

. "$repo/bench/common.sh"

# The single-threaded engine: read-ahead has its own benchmark against gdu.
run_scan() { "$bench" scan --quiet --threads 1 "$1"; }

empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
empty_rss=$(field peak_rss_kib "$(run_scan "$empty")")

for tree in "${trees[@]}"; do
    run_du "$tree"
    run_scan "$tree" >/dev/null

    du_times=()
    scan_times=()
    ratios=()
    summary=
    for ((i = 0; i < runs; i++)); do
        t0=$(now)
        run_du "$tree"
        t1=$(now)
        summary=$(run_scan "$tree")
        t2=$(now)
        du_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
        scan_s=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.6f", b - a }')
        du_times+=("$du_s")
        scan_times+=("$scan_s")
        ratios+=("$(awk -v d="$du_s" -v s="$scan_s" 'BEGIN { printf "%.6f", s / d }')")
    done

    items=$(field items "$summary")
    rss=$(field peak_rss_kib "$summary")
    # Mean byte length of the first field, escapes counted as the one byte they stand for.
    avg_path=$("$bench" scan --threads 1 "$tree" | sed '$d' | awk -F'\t' '
        { p = $1; gsub(/\\./, "x", p); total += length(p) }
        END { if (NR) printf "%.0f", total / NR; else print 0 }')

    du_med=$(printf '%s\n' "${du_times[@]}" | median)
    scan_med=$(printf '%s\n' "${scan_times[@]}" | median)
    ratio_med=$(printf '%s\n' "${ratios[@]}" | median)
    per_item=$(awk -v r="$rss" -v e="$empty_rss" -v n="$items" 'BEGIN { printf "%.0f", n ? (r - e) * 1024 / n : 0 }')

    echo "tree $tree"
    printf 'du_median_s=%.3f velmora_median_s=%.3f items=%s dirs=%s files=%s prompts=%s peak_rss_kib=%s empty_rss_kib=%s\n' \
        "$du_med" "$scan_med" "$items" "$(field dirs "$summary")" "$(field files "$summary")" \
        "$(field prompts "$summary")" "$rss" "$empty_rss"
    printf 'ratio_vs_du=%.2f bytes_per_item=%s avg_path=%s\n' "$ratio_med" "$per_item" "$avg_path"
done
