#!/usr/bin/env bash
# velmora-bench types against an independent count by find: every line of a
# tree of many types and times, by each counting, and totals equal to the
# item's figures. The categories come from patterns in a settings store of
# the test's own, so the MIME database decides none of them.
set -euo pipefail
bench=$1
scan=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A zone with summer time and no file of its own: local months, not UTC's.
export TZ=EST5EDT,M3.2.0,M11.1.0 LC_ALL=C
export XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_CONFIG_HOME/Velmora"
# "*.*" in Other, the last category, takes every extension the others do not.
cat >"$XDG_CONFIG_HOME/Velmora/Velmora.conf" <<'EOF'
[FileTypes]
Images\Patterns="*.JPG"
Documents\Patterns="*.txt"
Archives\Patterns="*.tar.*;*.gz"
SourceCode\Patterns="*.c;*.h;*.sh"
Generated\Patterns="*.bin;*.dat"
Other\Patterns="*.*"
EOF

t=$tmp/t
mkdir -p "$t/sub/deeper" "$t/other"
for name in a.txt B.TXT archive.TAR.GZ x.tar.Z y.tar.bz2 .tar.gz .bashrc README name. a.b.c photo.JPG noext; do
    head -c $((${#name} * 1000)) /dev/zero >"$t/$name"
done
for name in c.c d.C e.h f.tar.zst ...; do
    head -c 5000 /dev/zero >"$t/sub/$name"
done
printf 'x' >"$t/sub/deeper/one.dat"
: >"$t/sub/deeper/empty.dat"
printf '#!/bin/sh\n' >"$t/run.sh"
printf 'true\n' >"$t/sub/plain.sh"
printf 'bin' >"$t/tool"
chmod 755 "$t/run.sh" "$t/tool"
ln -s a.txt "$t/link.txt"
ln -s nowhere "$t/sub/dangling"
mkfifo "$t/other/pipe.fifo"
# Sparse: its length is listed, its blocks are none.
truncate -s 5000000 "$t/other/sparse.img"
# Hard links: the same name's type and time, wherever counted first.
head -c 70000 /dev/zero >"$t/other/linked.bin"
ln "$t/other/linked.bin" "$t/sub/linked.bin"
ln "$t/other/linked.bin" "$t/linked.bin"

# Times last, directories after their files: before 1970, a month that is
# the next one in UTC, far ahead, beyond any table of months.
touch -d @-315619200 "$t/a.txt" "$t/sub/c.c"
touch -d '2001-03-01 02:00 UTC' "$t/B.TXT" "$t/other/pipe.fifo"
touch -d @5000000000 "$t/archive.TAR.GZ"
touch -d @8000000000 "$t/sub/deeper/one.dat"
touch -h -d '1999-12-31 23:59 UTC' "$t/link.txt"
touch -d '2010-06-15' "$t/other/linked.bin"
touch -d '2015-01-01' "$t/sub/deeper" "$t/sub" "$t/other" "$t"

# category, extension, bytes, month key and whether it counts, for every entry.
# With gdu's export: no mode (a link is one, other kinds are regular) and no
# directory's own blocks.
count() { # disk_usage links_once start [gdu]
    find "$3" -printf '%y\t%m\t%s\t%b\t%n\t%D:%i\t%TY\t%Tm\t%f\n' |
        awk -F'\t' -v du="$1" -v once="$2" -v gdu="${4:-}" '
    function ext(name,   n, i, dot, low, s, k, sl) {
        n = length(name); dot = 0
        for (i = n; i > 0; i--) if (substr(name, i, 1) == ".") { dot = i; break }
        if (dot <= 1 || dot == n) return ""
        low = tolower(name)
        k = split("tar.gz tar.bz2 tar.xz tar.zst tar.lz tar.z", s, " ")
        for (i = 1; i <= k; i++) {
            sl = length(s[i])
            if (n > sl + 1 && substr(name, n - sl, 1) == "." && substr(low, n - sl + 1) == s[i]) return s[i]
        }
        return substr(low, dot + 1)
    }
    function category(kind, e) {
        if (kind == "link") return "Symbolic links"
        if (kind != "regular" && kind != "executable") return "Other"
        if (e == "jpg") return "Images"
        if (e == "txt") return "Documents"
        if (e ~ /^tar\./ || e == "gz") return "Archives and compressed"
        if (e == "c" || e == "h" || e == "sh") return "Source code"
        if (e == "bin" || e == "dat") return "Object and generated files"
        if (e != "") return "Other"
        return kind == "executable" ? "Executables" : "Other"
    }
    {
        type = $1; mode = $2; size = $3 + 0; blocks = $4 + 0
        if (type == "d") {
            if (du && !gdu) print "Other\t\t0\t" blocks * 512 "\t" $7 "\t" $8 + 0
            next
        }
        if (once && $5 > 1 && seen[$6]++) next
        bytes = du ? blocks * 512 : (size == 0 ? 4096 : int((size + 4095) / 4096) * 4096)
        kind = type == "l" ? "link" : type != "f" ? "special" : (substr(mode, length(mode), 1) % 2 || substr(mode, length(mode) - 1, 1) % 2 || substr(mode, length(mode) - 2, 1) % 2) ? "executable" : "regular"
        if (gdu && kind != "link") kind = "regular"
        e = ext($9)
        print category(kind, e) "\t" e "\t1\t" bytes "\t" $7 "\t" $8 + 0
    }'
}
by_type() {
    awk -F'\t' '{ k = $1 "\t" $2; f[k] += $3; b[k] += $4 } END { for (k in f) print k "\t" f[k] "\t" b[k] }' |
        sort -t$'\t' -k4,4nr -k1,1 -k2,2
}
by_age() {
    awk -F'\t' '{ m = $5 "\t" $6; y = $5 "\t0"; f[m] += $3; b[m] += $4; f[y] += $3; b[y] += $4 }
        END { for (k in f) print k "\t" f[k] "\t" b[k] }' | sort -t$'\t' -k1,1n -k2,2n
}
# From an export in $import (gdu's in $gdu), else from a scan.
import= gdu=
check() { # label, options, then the item and its count's arguments
    local label=$1 options=$2 item=$3 du=$4 once=$5
    local from=${import:+--import $import}
    # shellcheck disable=SC2086
    "$bench" types $from $options "$t" "$item" >"$tmp/types"
    # shellcheck disable=SC2086
    "$bench" types --by age $from $options "$t" "$item" >"$tmp/ages"
    count "$du" "$once" "$item" $gdu >"$tmp/counted"
    diff <(sed '$d' "$tmp/types") <(by_type <"$tmp/counted") || { echo "types differ: $label"; exit 1; }
    diff <(sed '$d' "$tmp/ages") <(by_age <"$tmp/counted") || { echo "ages differ: $label"; exit 1; }
    for out in "$tmp/types" "$tmp/ages"; do
        local files bytes
        files=$(sed -n '$s/.* files=\([0-9]*\) .*/\1/p' "$out")
        bytes=$(sed -n '$s/.* bytes=\([0-9]*\) .*/\1/p' "$out")
        grep -q "^# files=$files bytes=$bytes item_files=$files item_bytes=$bytes " <(tail -n 1 "$out") ||
            { echo "totals differ from the item's: $label"; tail -n 1 "$out"; exit 1; }
        [ "$files" = "$(awk -F'\t' '{ n += $3 } END { print n + 0 }' "$tmp/counted")" ]
    done
}
# Hard links once counts the links of a directory met first, so only the
# whole tree compares with find's order.
check default "" "$t" 0 0
check "default, a directory" "" "$t/sub" 0 0
check "disk usage" --disk-usage "$t" 1 0
check "disk usage, a directory" --disk-usage "$t/sub/deeper" 1 0
check "hard links once" --hard-links-once "$t" 0 1
check "disk usage, hard links once" "--disk-usage --hard-links-once" "$t" 1 1

# The same from ncdu -e's export and velmora-scan -e's, and from gdu's
# (which lacks the data of hard links once): the kinds and months they hold.
exports=()
if command -v ncdu >/dev/null; then
    ncdu -e -o "$tmp/ncdu.json" "$t" >/dev/null 2>&1
    exports+=("$tmp/ncdu.json")
fi
if [ -n "$scan" ]; then
    "$scan" --quiet -e -o "$tmp/velmora.json" "$t"
    exports+=("$tmp/velmora.json")
fi
for import in "${exports[@]}"; do
    check "default, $import" "" "$t" 0 0
    check "default, a directory, $import" "" "$t/sub" 0 0
    check "disk usage, $import" --disk-usage "$t" 1 0
    check "disk usage, hard links once, $import" "--disk-usage --hard-links-once" "$t" 1 1
done
if command -v gdu >/dev/null; then
    gdu -n -o "$tmp/gdu.json" "$t" >/dev/null 2>&1
    import=$tmp/gdu.json gdu=gdu
    check "default, gdu" "" "$t" 0 0
    check "disk usage, a directory, gdu" --disk-usage "$t/sub" 1 0
fi
import= gdu=
# Without times, every file's is unknown.
if [ -n "$scan" ]; then
    "$scan" --quiet -o "$tmp/plain.json" "$t"
    "$bench" types --by age --import "$tmp/plain.json" >"$tmp/ages"
    [ "$(sed -n 1p "$tmp/ages" | cut -f1,2)" = $'\t0' ] && [ "$(wc -l <"$tmp/ages")" -eq 2 ] ||
        { echo "an export without times gave times"; cat "$tmp/ages"; exit 1; }
fi

# What the tree holds shows: the local month, the double suffixes, the
# categories, the kinds of one extension in one.
"$bench" types --by age "$t" >"$tmp/ages"
grep -q $'^2001\t2\t' "$tmp/ages"
grep -q $'^1959\t12\t2\t' "$tmp/ages"
grep -q $'^2223\t' "$tmp/ages"
"$bench" types "$t" >"$tmp/types"
for line in $'Archives and compressed\ttar.gz\t1\t' $'Archives and compressed\ttar.z\t1\t' \
    $'Archives and compressed\tgz\t1\t' $'Source code\tsh\t2\t' $'Source code\tc\t3\t' $'Executables\t\t1\t' \
    $'Other\t\t5\t' $'Symbolic links\ttxt\t1\t' $'Other\tfifo\t1\t' $'Documents\ttxt\t2\t' $'Images\tjpg\t1\t' \
    $'Other\timg\t1\t5001216'; do
    grep -q "^$line" "$tmp/types" || { echo "missing: $line"; exit 1; }
done
# A listed file is one of its type.
"$bench" types "$t" "$t/other/sparse.img" | grep -q $'^# files=1 bytes=5001216 item_files=1 item_bytes=5001216 '

# Without patterns of the user's, the desktop's MIME database tells them.
if [ -e /usr/share/mime/mime.cache ]; then
    XDG_CONFIG_HOME=$tmp/none "$bench" types "$t" >"$tmp/types"
    for line in $'Source code\tc\t3\t' $'Images\tjpg\t1\t' $'Archives and compressed\ttar.bz2\t1\t' \
        $'Documents\ttxt\t2\t' $'Source code\tsh\t2\t'; do
        grep -q "^$line" "$tmp/types" || { echo "missing by the MIME database: $line"; exit 1; }
    done
fi

# Bad arguments exit 2.
set +e
"$bench" types --by size "$t" >/dev/null 2>&1; [ $? -eq 2 ] || exit 1
"$bench" types >/dev/null 2>&1; [ $? -eq 2 ] || exit 1
"$bench" types "$t" "$t/none" >/dev/null 2>&1; [ $? -eq 1 ] || exit 1
"$bench" types --import "$tmp/none.json" >/dev/null 2>&1; [ $? -eq 1 ] || exit 1

