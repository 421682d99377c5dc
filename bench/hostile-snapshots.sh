#!/usr/bin/env bash
# Opening hostile exports and a deep one with velmora-bench scan --import:
#   four chains 8,190 deep in some 150 zstd bytes: refused, peak memory <= 300 MB
#   a name of 5 GiB in some 170 KB of zstd: refused at once, peak memory <= 20 MB
#   1 GiB of blanks before the tree: read, peak memory <= 20 MB
#   velmora-scan's export of a make-tree chain DEPTH deep (default 9,000): read, against
#   ncdu -f FILE -o /dev/null and a scan of the tree (peak memory <= the scan's)
# usage: bench/hostile-snapshots.sh [--depth N]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/bench/common.sh"
bench=${BENCH:-$repo/build/bench/velmora-bench}
scan=${SCAN:-$repo/build/cli/velmora-scan}
depth=9000
while (($#)); do
  case "$1" in
  --depth) depth=$2; shift 2 ;;
  *) echo "usage: $0 [--depth N]" >&2; exit 2 ;;
  esac
done
"$repo/tools/setup.sh" ncdu time zstd
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Seconds, peak KiB and the first line of standard error of one import.
import() {
  /usr/bin/time -f '%e %M' -o "$tmp/time" "$bench" scan --quiet --import "$1" >/dev/null 2>"$tmp/err" || true
  read -r s k < <(tail -n 1 "$tmp/time")
  echo "$(basename "$1") bytes=$(stat -c %s "$1") seconds=$s peak_kib=$k says: $(head -n 1 "$tmp/err" | cut -c 1-160)"
}

{
  printf '[1,2,{},[{"name":"/r"}'
  for c in 0 1 2 3; do
    printf ',[{"name":"c%06d"}' "$c"
    printf ',[{"name":"ddddddd"}%.0s' $(seq 8189)
    printf ']%.0s' $(seq 8190)
  done
  printf ']]'
} | zstd -q -19 >"$tmp/chains.json.zst"
{
  printf '[1,2,{},[{"name":"/r"},{"name":"'
  head -c 5G /dev/zero | tr '\0' n
  printf '","asize":1}]]'
} | zstd -q -3 -T0 >"$tmp/name.json.zst"
{
  printf '[1,2,{},'
  head -c 1G /dev/zero | tr '\0' ' '
  printf '[{"name":"/r"}]]'
} | zstd -q -3 -T0 >"$tmp/blanks.json.zst"
import "$tmp/chains.json.zst"
import "$tmp/name.json.zst"
import "$tmp/blanks.json.zst"

# make-tree's chain: names d1 to dDEPTH, paths up to some 5 bytes a level.
"$bench" make-tree --chain --dirs "$depth" --files 1 "$tmp/deep" >/dev/null
"$scan" --quiet -o "$tmp/deep.json" "$tmp/deep"
import "$tmp/deep.json"
read -r nf nfk < <(wall_and_peak ncdu -f "$tmp/deep.json" -o /dev/null)
read -r sc sck < <(wall_and_peak "$bench" scan --quiet "$tmp/deep")
echo "depth=$depth ncdu_f_seconds=$nf ncdu_f_kib=$nfk scan_seconds=$sc scan_kib=$sck"
