#!/usr/bin/env bash
# velmora-bench from outside: a stopped and resumed scan prints the same items
# as a plain one, and bad arguments exit 2.
set -euo pipefail
bench=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$bench" make-tree --seed 3 --dirs 300 --files 3000 "$tmp/tree" >/dev/null
"$bench" scan "$tmp/tree" >"$tmp/plain"
"$bench" scan --stop-every 7 "$tmp/tree/" >"$tmp/stopped"
diff <(sed '$d' "$tmp/plain") <(sed '$d' "$tmp/stopped")
grep -q '^# dirs=301 files=3000 .* runs=1 ' "$tmp/plain"
runs=$(sed -n 's/.* runs=\([0-9]*\) .*/\1/p' "$tmp/stopped")
[ "$runs" -gt 1 ]

# Read ahead by several workers, stopped and resumed or not: the same items.
"$bench" scan --threads 1 "$tmp/tree" | sed '$d' >"$tmp/one"
diff "$tmp/one" <(sed '$d' "$tmp/plain")
diff "$tmp/one" <("$bench" scan --threads 4 --stop-every 7 "$tmp/tree" | sed '$d')
diff "$tmp/one" <("$bench" scan --threads 16 "$tmp/tree" | sed '$d')

# The same seed makes the same tree.
"$bench" make-tree --seed 3 --dirs 300 --files 3000 "$tmp/again" >/dev/null
diff <(sed '$d' "$tmp/plain" | cut -f2-) <("$bench" scan "$tmp/again" | sed '$d' | cut -f2-)

# Several paths go through Go: "Entire System" first, holding both roots.
"$bench" make-tree --seed 4 --dirs 20 --files 50 "$tmp/other" >/dev/null
"$bench" scan "$tmp/tree;$tmp/other" >"$tmp/both"
head -n 1 "$tmp/both" | grep -q $'^Entire System\t\t'
total=$(($(sed -n 's/.* bytes=\([0-9]*\) .*/\1/p' "$tmp/plain") + $("$bench" scan --quiet "$tmp/other" | sed -n 's/.* bytes=\([0-9]*\) .*/\1/p')))
grep -q " bytes=$total " "$tmp/both"

# --recalc: the store, then after a line on standard input the store with KEY
# recalculated, which must equal a fresh scan of the changed tree.
coproc RECALC { "$bench" scan --recalc "$tmp/tree/d1" "$tmp/tree"; }
recalc_pid=$RECALC_PID
while IFS= read -r line <&"${RECALC[0]}"; do [[ $line == "# "* ]] && break; done
head -c 123456 /dev/zero >"$tmp/tree/d1/added.dat"
mkdir "$tmp/tree/d1/new"
echo go >&"${RECALC[1]}"
cat <&"${RECALC[0]}" >"$tmp/recalculated"
wait "$recalc_pid"
diff <(sed '$d' "$tmp/recalculated" | sort) <("$bench" scan "$tmp/tree" | sed '$d' | sort)

# --trash: the store, then after a line KEY moved to the trash (its question
# answered Yes): equal to a fresh scan of what is left, KEY whole in the trash.
# A refusal (a root, a key not in the store) exits 1 and says why.
echo | XDG_DATA_HOME="$tmp/data" "$bench" scan --trash "$tmp/tree/d1" "$tmp/tree" >"$tmp/trashed"
diff <(sed '1,/^# /d; $d' "$tmp/trashed" | sort) <("$bench" scan "$tmp/tree" | sed '$d' | sort)
[ -d "$tmp/data/Trash/files/d1/new" ] && [ -f "$tmp/data/Trash/info/d1.trashinfo" ]
# The question tells of a file linked outside what it moves.
mkdir -p "$tmp/linked/k"
head -c 5000 /dev/zero >"$tmp/linked/k/f"
ln "$tmp/linked/k/f" "$tmp/linked/outside"
echo | XDG_DATA_HOME="$tmp/data" "$bench" scan --cluster 4096 --trash "$tmp/linked/k" "$tmp/linked" >/dev/null 2>"$tmp/err"
grep -qF "velmora-bench: Move $tmp/linked/k to the trash? 8,192 bytes in 1 file. 1 of its files has other links: about 8,192 bytes stay used." "$tmp/err"
if echo | "$bench" scan --trash "$tmp/tree" "$tmp/tree" >/dev/null 2>"$tmp/err"; then exit 1; fi
grep -q "is a root of the scan" "$tmp/err"
if echo | "$bench" scan --trash "$tmp/tree/typo" "$tmp/tree" >/dev/null 2>"$tmp/err"; then exit 1; fi
grep -qxF "velmora-bench: $tmp/tree/typo is not an item of the scan: it cannot be moved to the trash." "$tmp/err"

# A sparse file of 2^63 - 1 bytes (tmpfs allows one) rounds to 2^63: printed
# whole, not wrapped to a negative number.
if huge=$(mktemp -d /dev/shm/velmora-cli.XXXXXX 2>/dev/null); then
  trap 'rm -rf "$tmp" "$huge"' EXIT
  if truncate -s 9223372036854775807 "$huge/sparse" 2>/dev/null; then
    "$bench" scan "$huge" >"$tmp/huge"
    grep -q $'/sparse\tFile\t9223372036854775808\t' "$tmp/huge"
    grep -q $'\tDir\t9223372036854775808\t1\t9223372036854775808\t1\t' "$tmp/huge"
    grep -q ' bytes=9223372036854775808 ' "$tmp/huge"
  fi
fi

# --import: ncdu's export of the tree gives the scan's items (in ncdu's
# order); a file that is not an export exits 1 with the reason.
ncdu -o "$tmp/tree.json" "$tmp/tree" >/dev/null 2>&1
diff <("$bench" scan "$tmp/tree" | sed '$d' | sort) <("$bench" scan --import "$tmp/tree.json" | sed '$d' | sort)
echo '[1,2,{},[{"name":"/x"},{"name":"f","asize":-4}]]' >"$tmp/bad.json"
set +e
"$bench" scan --import "$tmp/bad.json" >/dev/null 2>"$tmp/err"
status=$?
set -e
[ "$status" -eq 1 ] && grep -q "^velmora-bench: $tmp/bad.json: a size is negative (at byte " "$tmp/err"

# treemap: the root fills the picture first; every tile lies in it; a bad
# option exits 2.
"$bench" treemap --width 640 --height 480 "$tmp/other" >"$tmp/tiles"
head -n 1 "$tmp/tiles" | grep -q $'^0.000\t0.000\t640.000\t480.000\tdir\t'
awk -F'\t' 'NF != 6 || $1 < -0.001 || $2 < -0.001 || $1 + $3 > 640.001 || $2 + $4 > 480.001 { bad = 1 } END { exit bad }' "$tmp/tiles"
[ "$(grep -c $'\tdir\t' "$tmp/tiles")" -ge 2 ]

# --colour: a seventh column, what colours the tile: a listed file's own
# category or month, a rest tile's of most bytes among the files not listed,
# empty for a directory (the categories as the settings have them: none here).
mkdir -p "$tmp/colours/bin"
head -c 50000 /dev/zero >"$tmp/colours/bin/tool"
chmod +x "$tmp/colours/bin/tool"
ln -s bin/tool "$tmp/colours/link"
touch -h -d '2015-06-15 12:00' "$tmp/colours/link"
touch -d '2019-02-10 12:00' "$tmp/colours/bin/tool"
export XDG_CONFIG_HOME="$tmp/config"
"$bench" treemap --threshold 10000 --colour type "$tmp/colours" >"$tmp/typed"
grep -q $'\tfile\t'"$tmp/colours/bin/tool"$'\tExecutables$' "$tmp/typed"
grep -q $'\trest\t'"$tmp/colours"$'\tSymbolic links$' "$tmp/typed"
grep -q $'\tdir\t'"$tmp/colours"$'\t$' "$tmp/typed"
"$bench" treemap --threshold 10000 --colour age "$tmp/colours" >"$tmp/aged"
grep -q $'\tfile\t'"$tmp/colours/bin/tool"$'\t2019-02$' "$tmp/aged"
grep -q $'\trest\t'"$tmp/colours"$'\t2015-06$' "$tmp/aged"
awk -F'\t' 'NF != 7 { bad = 1 } END { exit bad }' "$tmp/typed" "$tmp/aged"
unset XDG_CONFIG_HOME

# largest: the listed files (at least --threshold bytes) as find sees them,
# largest first, equal sizes by path; --top takes the first of those.
LC_ALL=C find "$tmp/tree" -type f -size +999999c -printf '%p\t%s\n' | LC_ALL=C sort -t $'\t' -k2,2nr -k1,1 >"$tmp/found"
[ "$(wc -l <"$tmp/found")" -gt 20 ]
"$bench" largest --cluster 0 --top 100000 "$tmp/tree" >"$tmp/largest"
diff "$tmp/found" "$tmp/largest"
diff <(head -n 20 "$tmp/found") <("$bench" largest --cluster 0 "$tmp/tree")
mkdir -p "$tmp/ties/a"
truncate -s 5000 "$tmp/ties/a/b" "$tmp/ties/a/a" "$tmp/ties/b"
truncate -s 9000 "$tmp/ties/c"
truncate -s 10 "$tmp/ties/small"
[ "$("$bench" largest --threshold 4097 "$tmp/ties")" = "$tmp/ties/c"$'\t'"12288
$tmp/ties/a/a"$'\t'"8192
$tmp/ties/a/b"$'\t'"8192
$tmp/ties/b"$'\t'"8192" ]
[ "$("$bench" largest --disk-usage --threshold 0 --top 2 "$tmp/ties")" = "$tmp/ties/a/a"$'\t'"0
$tmp/ties/a/b"$'\t'"0" ]
[ -z "$("$bench" largest "$tmp/ties")" ] || { echo "largest listed files under the threshold"; exit 1; }
[ "$("$bench" largest --top 1 --threshold 1 "$tmp/ties;$tmp/other" | cut -f1)" = "$("$bench" largest --top 1 --threshold 1 "$tmp/other" | cut -f1)" ]
diff "$tmp/largest" <("$bench" largest --cluster 0 --top 100000 --import "$tmp/tree.json")

# --one-file-system: a mount point below is an item of type Mount, not entered;
# without it, a directory. /dev/shm is a mount of its own on most machines.
if [ "$(stat -c %d /dev)" != "$(stat -c %d /dev/shm 2>/dev/null || stat -c %d /dev)" ]; then
  "$bench" scan --one-file-system /dev 2>/dev/null | grep -q $'^/dev/shm\tMount\t0\t0\t0\t0\t-1$'
  "$bench" scan /dev 2>/dev/null | grep -q $'^/dev/shm\tDir\t'
fi

# A start directory that cannot be read is told with the system's reason.
"$bench" scan "$tmp/none" >/dev/null 2>"$tmp/err"
[ "$(cat "$tmp/err")" = "velmora-bench: Error accessing directory $tmp/none: No such file or directory" ]

# --help and --version: standard output, status 0, the version of the build.
version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
for help in --help -h "scan --help" "treemap --width 5 -h" "largest --help" "compare --help" "history --help" "make-tree --help"; do
  # shellcheck disable=SC2086
  "$bench" $help >"$tmp/out" 2>"$tmp/err" || { echo "'$help' failed"; exit 1; }
  [ ! -s "$tmp/err" ] && head -n 1 "$tmp/out" | grep -q '^usage: velmora-bench make-tree '
  grep -q '^       velmora-bench treemap ' "$tmp/out"
done
[ "$("$bench" --version)" = "velmora-bench $version" ]

# Every number of every command is whole and in its option's range, or the
# option and the value are named and the status is 2: no wrapping, no abort.
while read -r command option value range; do
  set +e
  "$bench" "$command" "$option" "$value" "$tmp/other" "$tmp/other" >/dev/null 2>"$tmp/err"
  status=$?
  set -e
  [ "$status" -eq 2 ] || { echo "$command $option '$value' exited $status, not 2"; exit 1; }
  [ "$(head -n 1 "$tmp/err")" = "velmora-bench: $option takes a whole number $range, not '$value'" ] || { cat "$tmp/err"; exit 1; }
done <<EOF_NUMBERS
treemap --threads 100000 from 1 to 1024
treemap --threads 4294967297 from 1 to 1024
treemap --width 0 from 1 to 1000000
treemap --height 1000001 from 1 to 1000000
treemap --header -1 from 0 to 1000000
treemap --cluster 2147483648 from -2147483648 to 2147483647
scan --threads 0 from 1 to 1024
scan --stop-every 0 from 1 to 18446744073709551615
scan --stop-every 18446744073709551616 from 1 to 18446744073709551615
scan --threshold -2147483649 from -2147483648 to 2147483647
scan --cluster 4k from -2147483648 to 2147483647
compare --threads 4294967297 from 1 to 1024
largest --top 0 from 1 to 100000000
largest --threads 0 from 1 to 1024
compare --threshold +1 from -2147483648 to 2147483647
history --cluster 4k from -2147483648 to 2147483647
make-tree --dirs 2147483648 from 0 to 2147483647
make-tree --files -1 from 0 to 2147483647
make-tree --seed 1.0 from 0 to 18446744073709551615
EOF_NUMBERS

# --progress: a record on stderr per refresh, the last of fraction 1 with the
# scan's figures. No measure for a directory below a file system's top,
# unless an export of as many entries gives one (--progress-from).
"$bench" make-tree --seed 5 --dirs 300 --files 3000 "$tmp/ptree" >/dev/null
"$bench" scan --quiet --progress "$tmp/ptree" >"$tmp/summary" 2>"$tmp/progress"
bytes=$(sed -n 's/.* bytes=\([0-9]*\) .*/\1/p' "$tmp/summary")
tail -n 1 "$tmp/progress" | grep -qxF "$(printf 'progress\t1\t301\t3000\t%s\tnone' "$bytes")"
if grep -v $'^progress\t\t[0-9]*\t[0-9]*\t[0-9]*\tnone$' "$tmp/progress" | sed '$d' | grep -q .; then exit 1; fi
{
  printf '[1,2,{"progname":"test"},[{"name":"%s"}' "$tmp/ptree"
  for i in $(seq 3300); do printf ',{"name":"f%d","asize":1}' "$i"; done
  printf ']]\n'
} >"$tmp/tree-export.json"
"$bench" scan --quiet --progress-from "$tmp/tree-export.json" "$tmp/ptree" 2>"$tmp/progress" >/dev/null
awk -F '\t' -v last="$(wc -l <"$tmp/progress")" '
  $1 != "progress" || NF != 6 || $6 != "previous" { print "bad record: " $0; bad = 1 }
  NR < last && ($2 == "" || $2 + 0 < before || $2 + 0 >= 1) { print "bad fraction: " $0; bad = 1 }
  { before = $2 + 0 }
  NR == last && ($2 != "1" || $3 != 301 || $4 != 3000) { print "bad last record: " $0; bad = 1 }
  END { exit bad }' "$tmp/progress"
if "$bench" scan --quiet --progress-from "$tmp/missing.json" "$tmp/ptree" >/dev/null 2>"$tmp/err"; then exit 1; fi
grep -q "missing.json" "$tmp/err"

for bad in "treemap" "treemap --width x $tmp" "treemap --colour folder $tmp" "treemap --colour" "scan --import $tmp/tree.json $tmp" "scan --progress --import $tmp/tree.json" "scan --threads 0 $tmp" "scan" "scan --cluster" "scan --cluster x $tmp" "scan --bogus $tmp" "scan $tmp $tmp" "largest" "largest --import $tmp/tree.json $tmp" "largest --bogus $tmp" "history $tmp" "history --bogus $tmp $tmp" "make-tree" "frobnicate"; do
  set +e
  # shellcheck disable=SC2086
  "$bench" $bad >/dev/null 2>"$tmp/err"
  status=$?
  set -e
  [ "$status" -eq 2 ] || { echo "'$bad' exited $status, not 2"; exit 1; }
  [ -s "$tmp/err" ] || { echo "'$bad' said nothing on stderr"; exit 1; }
done
# history: per path a line per snapshot of its root in time order, the
# figures empty where the path is gone; an export of another root named.
mkdir "$tmp/snaps"
ncdu -o "$tmp/snaps/1.json" "$tmp/ptree" >/dev/null 2>&1
first=$("$bench" scan --quiet "$tmp/ptree" | sed -n 's/.* bytes=\([0-9]*\) .*/\1/p')
rm -rf "$tmp/ptree/d1"
ncdu -o "$tmp/snaps/2.json" "$tmp/ptree" >/dev/null 2>&1
second=$("$bench" scan --quiet "$tmp/ptree" | sed -n 's/.* bytes=\([0-9]*\) .*/\1/p')
ncdu -o "$tmp/snaps/other.json" "$tmp/other" >/dev/null 2>&1
# A relative path is taken from the working directory, as exports hold their roots.
(cd "$tmp" && "$bench" history snaps ptree/ "$tmp/ptree/d1") >"$tmp/history"
awk -F '\t' -v root="$tmp/ptree" -v first="$first" -v second="$second" '
  /^#/ { next }
  { rows++ }
  rows == 1 && !($1 == root && $3 == first) { bad = 1 }
  rows == 2 && !($1 == root && $3 == second && $2 >= t) { bad = 1 }
  rows == 3 && !($1 == root "/d1" && $3 != "") { bad = 1 }
  rows == 4 && !($1 == root "/d1" && $3 == "" && $4 == "") { bad = 1 }
  { t = $2 }
  END { exit bad || rows != 4 }' "$tmp/history" || { cat "$tmp/history"; exit 1; }
grep -qxF "# skipped snaps/other.json: a snapshot of $tmp/other, not of $tmp/ptree" "$tmp/history"
echo "cli tests passed"
