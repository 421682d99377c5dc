#!/usr/bin/env bash
# velmora-bench find against an independent walk by GNU find: a tree of odd
# names and set times, every criterion and some combinations as a table,
# the sizes from find's own lengths (clusters rounded in awk), expressions and
# "contains" tested by grep over find's names; then the same searches in
# exports of the tree by velmora-scan, ncdu and gdu.
set -euo pipefail
bench=$1
scan=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TZ=EST5EDT,M3.2.0,M11.1.0 LC_ALL=C.UTF-8

t=$tmp/t
mkdir -p "$t/sub/Deep" "$t/sub/node_modules/pkg" "$t/[x]" "$t/.config"
put() { head -c "$2" /dev/zero >"$t/$1"; }
put plain.dat 5000
put UPPER.DAT 10
put .hidden.dat 0
put "$(printf 'bad\377name.dat')" 100
put "$(printf 'new\nline.dat')" 7000
put "[x]/a[1].txt" 300
put "dots..." 1
put a.b.c 9000
put Äpfel.txt 20
put sub/äpfel.TXT 30
put sub/Deep/ü.dat 40
put sub/node_modules/pkg/index.js 500
put .config/x.conf 12
truncate -s 5G "$t/sub/big.img"
ln -s plain.dat "$t/link.dat"
# Never at midnight: find's -newermt is "after", ours "at or after".
touch -d '1960-06-15 12:00' "$t/UPPER.DAT" "$t/sub/Deep/ü.dat"
touch -d '2001-03-01 12:00' "$t/plain.dat" "$t/$(printf 'new\nline.dat')"
touch -d '2022-07-01 12:00' "$t/sub/big.img" "$t/a.b.c"
touch -h -d '2010-01-01 12:00' "$t/link.dat"
find "$t" -mindepth 1 -type d -exec touch -d '2015-01-01 12:00' {} +

# Every entry below $t, as the search counts it: path, f or d, size (a
# file's length rounded to clusters of $1, 0: not; a directory's total),
# mtime; NUL-separated.
figures() {
    find "$t" -mindepth 1 -printf '%y\t%s\t%T@\t%p\0' | awk -v RS='\0' -v ORS='\0' -F'\t' -v cluster="$1" '
    {
        n++; dir[n] = $1 == "d"; split($3, whole, "."); time[n] = whole[1]; path[n] = $4; size = $2 + 0
        if (!dir[n] && cluster > 0) size = size == 0 ? cluster : int((size + cluster - 1) / cluster) * cluster
        counted[n] = dir[n] ? 0 : size
    }
    END {
        for (i = 1; i <= n; i++) {
            total = counted[i]
            if (dir[i]) for (j = 1; j <= n; j++) if (index(path[j], path[i] "/") == 1) total += counted[j]
            print path[i] "\t" (dir[i] ? "d" : "f") "\t" sprintf("%.0f", total) "\t" time[i]
        }
    }'
}

# What the search should give: the paths find picks by its tests, then by
# counted size (min N, max N) and by name (regex RE, iregex RE, contains T,
# icontains T), each line as the search writes it.
expected() { # cluster, find's tests, "--", the further tests
    local cluster=$1
    shift
    local tests=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do tests+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    find "$t" -mindepth 1 "${tests[@]}" -printf '%p\0' >"$tmp/picked"
    figures "$cluster" >"$tmp/figures"
    local min=-1 max=-1 how= what=
    while [ $# -gt 0 ]; do
        case $1 in
        min) min=$2 ;;
        max) max=$2 ;;
        *) how=$1 what=$2 ;;
        esac
        shift 2
    done
    awk -v RS='\0' -v ORS='\0' -F'\t' -v min="$min" -v max="$max" 'NR == FNR { picked[$0] = 1; next }
        ($1 in picked) && (min < 0 || $3 >= min) && (max < 0 || $3 <= max)' "$tmp/picked" "$tmp/figures" |
        while IFS= read -r -d '' record; do
            local path=${record%%$'\t'*}
            local name=${path##*/}
            case $how in
            regex) printf '%s\0' "$name" | grep -qzP -- "$what" || continue ;;
            iregex) printf '%s\0' "$name" | grep -qzPi -- "$what" || continue ;;
            contains) printf '%s\0' "$name" | grep -qzF -- "$what" || continue ;;
            icontains) printf '%s\0' "$name" | grep -qzFi -- "$what" || continue ;;
            esac
            printf '%s\0' "$record"
        done |
        awk -v RS='\0' '{ gsub(/\\/, "\\\\"); gsub(/\n/, "\\n"); print }' | LC_ALL=C sort
}

# The search's lines, sorted as expected() sorts them, after checking that
# they came largest first and that the summary adds them up.
searched() { # the search's arguments
    "$bench" find "$@" >"$tmp/out"
    local summary
    summary=$(tail -n 1 "$tmp/out")
    sed '$d' "$tmp/out" | awk -F'\t' -v s="$summary" '
        NR > 1 && $3 + 0 > last { print "not largest first at " NR; bad = 1 }
        { last = $3 + 0; bytes += $3 }
        END { if (index(s, "# matches=" NR " bytes=" sprintf("%.0f", bytes) " ") != 1) { print "summary disagrees: " s; bad = 1 }; exit bad }'
    sed '$d' "$tmp/out" | LC_ALL=C sort
}

check() { # label, cluster, the search's arguments, "--", expected()'s from find's tests on
    local label=$1 cluster=$2
    shift 2
    local args=()
    while [ "$1" != -- ]; do args+=("$1"); shift; done
    shift
    diff <(searched --cluster "$cluster" "${args[@]}" "$t") <(expected "$cluster" "$@") ||
        { echo "differs from find: $label"; exit 1; }
}

check "everything" 4096 -- --
check "a wildcard" 4096 --name '*.dat' -- -name '*.dat'
check "a wildcard, no cluster" 0 --name '*.dat' -- -name '*.dat'
check "wildcards ignoring case" 4096 --name '*.dat' --name '?pfel*' --ignore-case -- '(' -iname '*.dat' -o -iname '?pfel*' ')'
check "a question mark is one character" 4096 --name '?pfel.txt' -- -name '?pfel.txt'
check "a class and an escape" 4096 --name '[a-c]*' --name '\[x]' --name 'a\[1].txt' -- '(' -name '[a-c]*' -o -name '\[x]' -o -name 'a\[1].txt' ')'
check "a negated class" 4096 --name '[!.]*.*' -- -name '[!.]*.*'
check "a leading dot" 4096 --name '*conf*' -- -name '*conf*'
check "directories" 4096 --type d -- -type d
check "a directory by name" 4096 --name node_modules -- -name node_modules
check "files" 4096 --type f -- ! -type d
check "newer" 4096 --newer 2010-01-01 -- -newermt 2010-01-01
check "older" 4096 --older 2001-03-02 -- ! -newermt 2001-03-02
check "before 1970" 4096 --older 1970-01-01 -- ! -newermt 1970-01-01
check "newer and older" 4096 --newer 2001-01-01 --older 2016-01-01 -- -newermt 2001-01-01 ! -newermt 2016-01-01
check "files by find's sizes" 0 --type f --min-size 20 --max-size 5000 -- ! -type d -size +19c -size -5001c
check "counted sizes" 4096 --min-size 8192 -- -- min 8192
check "at most, directories too" 4096 --max-size 4096 -- -- max 4096
check "over 4 GiB" 4096 --min-size 4294967296 -- -- min 4294967296
check "a regular expression" 4096 --regex '^[a-z]+\.(dat|txt)$' -- -- regex '^[a-z]+\.(dat|txt)$'
check "an expression anywhere in the name, ignoring case" 4096 --regex 'pfel|DAT' --ignore-case -- -- iregex 'pfel|DAT'
check "an expression over a name not UTF-8 and one with a newline" 4096 --regex 'd.n|w\nl' -- -- regex 'd.n|w\nl'
check "contains" 4096 --contains '.d' -- -- contains '.d'
check "contains, ignoring case" 4096 --contains 'äPF' --ignore-case -- -- icontains 'äPF'
check "all kinds at once" 4096 --name '*.dat' --contains a --type f --newer 1950-01-01 --max-size 8192 \
    -- -name '*.dat' ! -type d -newermt 1950-01-01 -- contains a max 8192

# A start itself is no result, nor is anything outside it.
# (Files, not pipes: a grep -q that ends early would break the writer's pipe.)
"$bench" find --type d "$t/sub" | sed '$d' >"$tmp/below"
[ -s "$tmp/below" ] || { echo "nothing found below $t/sub"; exit 1; }
if grep -qv "^$t/sub/" "$tmp/below"; then echo "the start or what is outside it was a result"; exit 1; fi

# The exports hold the same: every search equal to the disk's (gdu writes
# names not UTF-8 with a replacement character: such lines are left out; and
# a directory's time of its own: those are not compared).
same() { # export, label, the search's arguments
    local export=$1 label=$2
    shift 2
    local times='{ print }'
    [[ $export == *gdu* ]] && times='$2 == "d" { $4 = "" } { print }'
    diff <("$bench" find "$@" "$t" | sed '$d' | grep -av bad | awk -F'\t' -v OFS='\t' "$times") \
        <("$bench" find --import "$export" "$@" "$t" | sed '$d' | grep -av bad | awk -F'\t' -v OFS='\t' "$times") ||
        { echo "the export differs: $label, $export"; exit 1; }
}
exports=()
if [ -n "$scan" ]; then
    "$scan" --quiet -e -o "$tmp/velmora.json" "$t"
    exports+=("$tmp/velmora.json")
fi
ncdu -e -o "$tmp/ncdu.json" "$t" >/dev/null 2>&1 && exports+=("$tmp/ncdu.json")
gdu -n -o "$tmp/gdu.json" "$t" >/dev/null 2>&1 && exports+=("$tmp/gdu.json")
for export in "${exports[@]}"; do
    same "$export" everything
    same "$export" "a wildcard" --name '*.dat' --ignore-case
    same "$export" "times" --type f --newer 1950-01-01 --older 2016-01-01
    same "$export" "sizes" --min-size 4096 --max-size 8192
    same "$export" "directories" --type d
    # Below an item of the export only.
    diff <("$bench" find --import "$export" --name '*.*' "$t/sub" | sed '$d') \
        <("$bench" find --name '*.*' "$t/sub" | sed '$d') || { echo "below an item differs: $export"; exit 1; }
done
# Without times in the export a criterion on times holds for nothing.
if [ -n "$scan" ]; then
    "$scan" --quiet -o "$tmp/plain.json" "$t"
    [ "$("$bench" find --import "$tmp/plain.json" --newer 1900-01-01 | tail -n 1 | cut -d' ' -f2)" = matches=0 ] ||
        { echo "an export without times matched a time"; exit 1; }
fi

# Every link of a file is a result; under Hard Links Once its bytes count at
# one of them only, on the disk and in an export alike.
links=$tmp/links
mkdir -p "$links/a" "$links/b"
head -c 10000 /dev/zero >"$links/a/x.iso"
ln "$links/a/x.iso" "$links/b/y.iso"
one=$("$bench" find --name x.iso "$links" | sed -n 1p | cut -f3)
linked() { # the search's further arguments
    local out
    out=$("$bench" find --hard-links-once --name '*.iso' "$@" "$links" | sed '$d' | cut -f1,3 | sort)
    [ "$(cut -f1 <<<"$out" | tr '\n' ' ')" = "$links/a/x.iso $links/b/y.iso " ] &&
        [ "$(cut -f2 <<<"$out" | sort -n | tr '\n' ' ')" = "0 $one " ] || { echo "links: $* gave $out"; exit 1; }
}
linked
if [ -n "$scan" ]; then
    "$scan" --quiet -o "$tmp/links.json" "$links"
    linked --import "$tmp/links.json"
fi
ncdu -o "$tmp/links-ncdu.json" "$links" >/dev/null 2>&1 && linked --import "$tmp/links-ncdu.json"

# Bad criteria exit 2 naming the value and why.
bad() { # what the message holds, the search's arguments
    local said=$1
    shift
    set +e
    "$bench" find "$@" "$t" >/dev/null 2>"$tmp/err"
    local status=$?
    set -e
    [ $status -eq 2 ] && grep -qF -- "$said" "$tmp/err" || { echo "not refused: $*"; cat "$tmp/err"; exit 1; }
}
bad '"(a" is not valid: missing closing parenthesis (at offset 2)' --regex '(a'
bad '"2024-02-30" is not a date' --newer 2024-02-30
bad '"yesterday" is not a date' --older yesterday
bad 'the least size 10 is more than the greatest, 5' --min-size 10 --max-size 5
bad 'the wildcard "[ab" is not valid' --name '[ab'
bad '--type takes f or d, not x' --type x
echo "find: all passed"
