#!/usr/bin/env bash
# Times velmora-bench scan on all cores against a floor scanner: a program
# that does only the system calls a scan needs, on all cores (built apart
# from this repository and passed with --floor). Warm trees, alternating
# rounds, medians of the per-round ratios of wall times. --cold drops the
# page cache before every run (root only), so both read from the disk.
set -euo pipefail

usage() {
    echo "usage: $0 --floor PATH [--runs N] [--threads N] [--cold] [--bench PATH-TO-velmora-bench] TREE..." >&2
    exit 2
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="$repo/build/bench/velmora-bench"
floor=
runs=11
threads=$(nproc)
trees=()
cold=0
while (($#)); do
    case "$1" in
    --cold)
        cold=1
        shift
        ;;
    --runs | --floor | --bench | --threads)
        (($# >= 2)) || usage
        case "$1" in
        --runs) runs=$2 ;;
        --floor) floor=$2 ;;
        --bench) bench=$2 ;;
        --threads) threads=$2 ;;
        esac
        shift 2
        ;;
    -*) usage ;;
    *)
        trees+=("$1")
        shift
        ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ && $threads =~ ^[1-9][0-9]*$ ]] || usage
((${#trees[@]})) && [[ -n $floor ]] || usage
[[ -x $bench && -x $floor ]] || {
    echo "$0: no program at $bench or $floor" >&2
    exit 2
}

. "$repo/bench/common.sh"

elapsed() {
    local t0 t1
    if ((cold)); then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
    t0=$(now)
    "$@" >/dev/null 2>&1 || true
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }'
}

if ((cold)) && [[ ! -w /proc/sys/vm/drop_caches ]]; then
    echo "$0: --cold drops the page cache, which takes root" >&2
    exit 2
fi
echo "cores $(nproc), threads $threads$( ((cold)) && echo ', cold')"
for tree in "${trees[@]}"; do
    "$floor" -t "$threads" "$tree" >/dev/null 2>&1 || true
    "$bench" scan --quiet --threads "$threads" "$tree" >/dev/null
    floor_times=()
    scan_times=()
    ratios=()
    for ((i = 0; i < runs; i++)); do
        f=$(elapsed "$floor" -t "$threads" "$tree")
        s=$(elapsed "$bench" scan --quiet --threads "$threads" "$tree")
        floor_times+=("$f")
        scan_times+=("$s")
        ratios+=("$(awk -v f="$f" -v s="$s" 'BEGIN { printf "%.6f", s / f }')")
    done
    echo "tree $tree"
    printf 'floor_median_s=%.3f velmora_median_s=%.3f ratio_vs_floor=%.2f\n' \
        "$(printf '%s\n' "${floor_times[@]}" | median)" "$(printf '%s\n' "${scan_times[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)"
done
