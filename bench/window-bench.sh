#!/usr/bin/env bash
# Times the window's Go against the headless scan and du -s on a warm tree, in
# alternating rounds so drift in the machine hits all three alike, and reports
# the window's longest time between pumps.
set -euo pipefail

usage() {
    echo "usage: $0 [--runs N] [--keep] [--treemap] [--bench PATH-TO-velmora-bench] [--window-bench PATH] [TREE]" >&2
    echo "  --treemap  the treemap open (1600 x 1000), refreshed with the list every second of the scan" >&2
    exit 2
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="$repo/build/bench/velmora-bench"
window_bench="$repo/build/bench/velmora-window-bench"
runs=5
keep=0
window_options=()
tree=
dirs=100000
files=1000000
while (($#)); do
    case "$1" in
    --runs)
        (($# >= 2)) || usage
        runs=$2
        shift 2
        ;;
    --keep)
        keep=1
        shift
        ;;
    --treemap)
        window_options=(--treemap --refresh-ms 1000)
        shift
        ;;
    --bench)
        (($# >= 2)) || usage
        bench=$2
        shift 2
        ;;
    --window-bench)
        (($# >= 2)) || usage
        window_bench=$2
        shift 2
        ;;
    --)
        shift
        (($# <= 1)) || usage
        tree=${1:-}
        break
        ;;
    -*) usage ;;
    *)
        [[ -z $tree ]] || usage
        tree=$1
        shift
        ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
for program in "$bench" "$window_bench"; do
    [[ -x $program ]] || {
        echo "$0: no $(basename "$program") at $program (build it or pass its option)" >&2
        exit 2
    }
done

. "$repo/bench/common.sh"

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
ratio() { awk -v n="$1" -v d="$2" 'BEGIN { printf "%.6f", n / d }'; }

work=$(mktemp -d)
cleanup() {
    if ((keep)) && [[ -d $work/tree ]]; then
        echo "kept $work/tree" >&2
        rm -f "$work/stderr"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

if [[ -z $tree ]]; then
    # A tree of a million files runs out of inodes on a small file system
    # long before it runs out of space.
    need=$((dirs + files + 1000))
    free=$(df --output=iavail "$work" | tail -n 1 | tr -d ' ')
    if [[ $free =~ ^[0-9]+$ ]] && ((free < need)); then
        echo "$0: $free free inodes under $work, $need needed (set TMPDIR elsewhere)" >&2
        exit 1
    fi
    tree=$work/tree
    echo "making a tree of $dirs directories and $files files in $tree" >&2
    "$bench" make-tree --dirs "$dirs" --files "$files" "$tree" >/dev/null
fi

run_scan() { "$bench" scan --quiet "$1"; }
# Qt's warnings are shown only when the window fails.
run_window() {
    "$window_bench" "${window_options[@]}" "$1" 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        echo "$0: velmora-window-bench failed on $1" >&2
        exit 1
    }
}

run_du "$tree"
run_scan "$tree" >/dev/null
run_window "$tree" >/dev/null

vs_headless=()
vs_du=()
go_vs_scan=()
gaps=()
rss=()
for ((i = 1; i <= runs; i++)); do
    t0=$(now)
    run_du "$tree"
    t1=$(now)
    scan=$(run_scan "$tree")
    t2=$(now)
    window=$(run_window "$tree")
    t3=$(now)
    du_s=$(elapsed "$t0" "$t1")
    scan_s=$(elapsed "$t1" "$t2")
    window_s=$(elapsed "$t2" "$t3")
    vs_headless+=("$(ratio "$window_s" "$scan_s")")
    vs_du+=("$(ratio "$window_s" "$du_s")")
    # The engine's own timings, without process start and teardown.
    go_vs_scan+=("$(ratio "$(field go_seconds "$window")" "$(field seconds "$scan")")")
    gaps+=("$(field longest_gap_ms "$window")")
    rss+=("$(field peak_rss_kib "$window")")
    printf 'round %d du_s=%.3f headless_s=%.3f window_s=%.3f window_vs_headless=%.3f window_vs_du=%.3f go_vs_scan=%.3f\n' \
        "$i" "$du_s" "$scan_s" "$window_s" "${vs_headless[-1]}" "${vs_du[-1]}" "${go_vs_scan[-1]}"
    echo "  headless $scan"
    echo "  window   $window"
done

printf 'go_seconds_vs_scan_seconds=%.2f\n' "$(printf '%s\n' "${go_vs_scan[@]}" | median)"
printf 'window_vs_headless=%.2f (target <= 1.10) window_vs_du=%.2f (target <= 0.95) longest_gap_ms=%.1f (target < 50) peak_rss_kib=%.0f\n' \
    "$(printf '%s\n' "${vs_headless[@]}" | median)" "$(printf '%s\n' "${vs_du[@]}" | median)" \
    "$(printf '%s\n' "${gaps[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | median)"
