# Helpers the benchmark scripts share; sourced, not run.
export LC_ALL=C

now() { echo "$EPOCHREALTIME"; }

# Median of the numbers on stdin, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Value of key=... in a summary line.
field() {
    local key=$1 line=$2
    sed -n "s/.* $key=\([^ ]*\).*/\1/p" <<<" $line"
}

# du exits 1 when some entry could not be read; that is the tree's doing, not a failure here.
run_du() { du -s "$1" >/dev/null 2>&1 || true; }
