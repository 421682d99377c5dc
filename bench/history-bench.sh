#!/usr/bin/env bash
# A folder of snapshots read as a history against one snapshot opened: the
# folder holds N exports of the tree (one written by velmora-scan, copied), and
# velmora-bench history over it should take at most N times what
# velmora-bench scan --import of one takes, and hold at most 1.5 times its
# peak memory beside the series. Warm, alternating rounds, medians.
set -euo pipefail

usage() {
    echo "usage: $0 [--runs N] [--snapshots N] [--bench PATH] [--scan PATH] [TREE]" >&2
    exit 2
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench="$repo/build-release/bench/velmora-bench"
scan="$repo/build-release/cli/velmora-scan"
runs=5
snapshots=30
given=
while (($#)); do
    case "$1" in
    --runs | --snapshots | --bench | --scan)
        (($# >= 2)) || usage
        case "$1" in
        --runs) runs=$2 ;;
        --snapshots) snapshots=$2 ;;
        --bench) bench=$2 ;;
        --scan) scan=$2 ;;
        esac
        shift 2
        ;;
    -*) usage ;;
    *)
        given=$1
        shift
        ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ && $snapshots =~ ^[1-9][0-9]*$ ]] || usage
[[ -x $bench && -x $scan ]] || {
    echo "$0: no program at $bench or $scan" >&2
    exit 2
}

. "$repo/bench/common.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$(tree_or_make "$given" tree --seed 3 --dirs 100000 --files 1000000)
mkdir "$tmp/snapshots"
"$scan" --quiet -o "$tmp/snapshots/1.json.zst" "$tree"
for ((i = 2; i <= snapshots; i++)); do
    cp "$tmp/snapshots/1.json.zst" "$tmp/snapshots/$i.json.zst"
done

"$bench" scan --quiet --import "$tmp/snapshots/1.json.zst" >/dev/null
open_times=()
open_peaks=()
history_times=()
history_peaks=()
for ((r = 0; r < runs; r++)); do
    t0=$(now)
    line=$("$bench" scan --quiet --import "$tmp/snapshots/1.json.zst" | tail -n 1)
    t1=$(now)
    open_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")
    open_peaks+=("$(field peak_rss_kib "$line")")
    t0=$(now)
    line=$("$bench" history "$tmp/snapshots" "$tree" | tail -n 1)
    t1=$(now)
    [[ $(field snapshots "$line") == "$snapshots" ]] || {
        echo "$0: the history read $(field snapshots "$line") snapshots, not $snapshots" >&2
        exit 1
    }
    history_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')")
    history_peaks+=("$(($(field peak_rss_kib "$line") - $(field series_kib "$line")))")
    series_kib=$(field series_kib "$line")
done
open_s=$(printf '%s\n' "${open_times[@]}" | median)
history_s=$(printf '%s\n' "${history_times[@]}" | median)
open_kib=$(printf '%s\n' "${open_peaks[@]}" | median)
history_kib=$(printf '%s\n' "${history_peaks[@]}" | median)
echo "tree $tree, $snapshots snapshots"
printf 'open_s=%.3f history_s=%.3f history_vs_snapshots_x_open=%s (at most 1)\n' "$open_s" "$history_s" \
    "$(ratio2 "$history_s" "$(awk -v o="$open_s" -v n="$snapshots" 'BEGIN { print o * n }')")"
printf 'open_peak_kib=%s history_peak_without_series_kib=%s series_kib=%s memory_vs_open=%s (at most 1.5)\n' \
    "$open_kib" "$history_kib" "$series_kib" "$(ratio2 "$history_kib" "$open_kib")"
