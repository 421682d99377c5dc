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

# Wall seconds and peak KiB of a command, as "S K"; its output is dropped and
# its exit status does not count (du exits 1 over unreadable entries).
wall_and_peak() {
    local out
    out=$(mktemp)
    /usr/bin/time -f '%e %M' -o "$out" "$@" >/dev/null 2>&1 || true
    cat "$out"
    rm -f "$out"
}

# Median of column N of a file of rows.
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }

# a / b to two places.
ratio2() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The tree given as $1, else one that make-tree makes as $tmp/$2 with the
# further arguments (uses the caller's $bench and $tmp).
tree_or_make() {
    local given=$1 name=$2
    shift 2
    if [ -n "$given" ]; then
        echo "$given"
        return
    fi
    "$bench" make-tree "$@" "$tmp/$name" >/dev/null
    echo "$tmp/$name"
}
