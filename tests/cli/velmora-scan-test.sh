#!/usr/bin/env bash
# velmora-scan from outside: its exit statuses, the table, standard output.
set -euo pipefail
scan=$1
bench=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$bench" make-tree --seed 5 --dirs 50 --files 400 "$tmp/tree" >/dev/null

# The table: a header, the root first (it holds everything), --top rows.
"$scan" --top 5 "$tmp/tree" >"$tmp/table"
[ "$(wc -l <"$tmp/table")" -eq 6 ]
head -n 1 "$tmp/table" | grep -q 'SIZE.*FILES.*PATH'
sed -n 2p "$tmp/table" | grep -q " 400  $tmp/tree\$"

# --human: three digits in IEC units, in the locale's decimal mark where
# one can be made here; an export written under that locale is the same.
mkdir -p "$tmp/sizes/one"
head -c 1536 /dev/zero >"$tmp/sizes/one/f"
head -c 1023 /dev/zero >"$tmp/sizes/g"
"$scan" --cluster 0 "$tmp/sizes" >"$tmp/bytes"
grep -qx " *2559 \+2  $tmp/sizes" "$tmp/bytes" || { cat "$tmp/bytes"; exit 1; }
LC_ALL=C "$scan" --human --cluster 0 --threshold 1000 "$tmp/sizes" >"$tmp/human"
grep -qx " *2.50 KiB \+2  $tmp/sizes" "$tmp/human" || { cat "$tmp/human"; exit 1; }
grep -qx " *1.50 KiB \+1  $tmp/sizes/one" "$tmp/human" || { cat "$tmp/human"; exit 1; }
grep -qx " *1023 B \+  $tmp/sizes/g" "$tmp/human" || { cat "$tmp/human"; exit 1; }
"$scan" --help | grep -q -- "--human"
mkdir "$tmp/locale"
if [ -d /usr/share/i18n/locales ] && localedef -i de_DE -f UTF-8 "$tmp/locale/de_DE.UTF-8" 2>/dev/null; then
  LOCPATH=$tmp/locale LC_ALL=de_DE.UTF-8 "$scan" --human --cluster 0 "$tmp/sizes" >"$tmp/comma"
  grep -qx " *2,50 KiB \+2  $tmp/sizes" "$tmp/comma" || { cat "$tmp/comma"; exit 1; }
  "$scan" --quiet -o "$tmp/c.json" "$tmp/sizes"
  LOCPATH=$tmp/locale LC_ALL=de_DE.UTF-8 "$scan" --quiet -o "$tmp/de.json" "$tmp/sizes"
  diff <(sed 's/"timestamp":[0-9]*//' "$tmp/c.json") <(sed 's/"timestamp":[0-9]*//' "$tmp/de.json")
fi

# -o - writes the export to standard output, which opens as the scan.
"$scan" --quiet -o - "$tmp/tree" >"$tmp/out.json"
diff <("$bench" scan "$tmp/tree" | sed '$d' | sort) <("$bench" scan --import "$tmp/out.json" | sed '$d' | sort)

# Compared with its own export a tree lists nothing; after a file grows, the
# file's directory and every one above it, largest growth first.
"$bench" compare "$tmp/out.json" "$tmp/tree" >"$tmp/same"
[ "$(wc -l <"$tmp/same")" -eq 1 ] && grep -q '^# changes=0 ' "$tmp/same"
cp -r "$tmp/tree" "$tmp/grown"
"$scan" --quiet -o "$tmp/grown.json" "$tmp/grown"
head -c 5000000 /dev/zero >"$tmp/grown/d1/added"
"$bench" compare --threshold 1000000 "$tmp/grown.json" "$tmp/grown" | sed '$d' >"$tmp/changes"
[ "$(sed -n 1p "$tmp/changes" | cut -f1,6)" = "$tmp/grown"$'\t'changed ] || [ "$(sed -n 1p "$tmp/changes" | cut -f1,6)" = "$tmp/grown/d1"$'\t'changed ]
grep -q "^$tmp/grown/d1/added"$'\t0\t5001216\t0\t1\tnew$' "$tmp/changes"
# Another tree's export is refused.
if "$bench" compare "$tmp/out.json" "$tmp/grown" >/dev/null 2>"$tmp/err"; then exit 1; fi
grep -q "only the same roots can be compared" "$tmp/err"

# A start directory that cannot be read: reported, status 1, and no export:
# a file already there stays as it was, nothing is left beside it.
echo "last week" >"$tmp/keep.json"
set +e
"$scan" --quiet -o "$tmp/keep.json" "$tmp/none" 2>"$tmp/err"
status=$?
set -e
[ "$status" -eq 1 ]
grep -q "^velmora-scan: Error accessing directory $tmp/none" "$tmp/err"
grep -qxF "velmora-scan: $tmp/keep.json: not written, as $tmp/none could not be read" "$tmp/err"
[ "$(cat "$tmp/keep.json")" = "last week" ]
[ -z "$(find "$tmp" -maxdepth 1 -name '.keep.json.*')" ]

# A relative start directory is exported as its absolute path: the working
# directory as the kernel resolves it (the link in it resolved), the rest as
# typed; it then compares from anywhere.
mkdir -p "$tmp/real/small/t"
ln -s real "$tmp/via"
(cd "$tmp/via" && "$scan" --quiet -o "$tmp/relative.json" ./small//t/)
grep -qF "[{\"name\":\"$(cd "$tmp/real" && pwd -P)/small/t\"," "$tmp/relative.json"
(cd / && "$bench" compare "$tmp/relative.json" "$(cd "$tmp/real" && pwd -P)/small/t" >/dev/null)

# By disk usage, the table's root is what du -sB1 says (-l: every link).
total=$("$scan" --disk-usage --top 1 "$tmp/tree" | sed -n 2p)
[ "$(echo "$total" | awk '{print $1}')" = "$(du -sB1 -l "$tmp/tree" | cut -f1)" ] || { echo "$total"; exit 1; }
[ "$("$bench" scan --disk-usage "$tmp/tree" | sed -n 1p | cut -f3)" = "$(du -sB1 -l "$tmp/tree" | cut -f1)" ]

# A start directory that cannot be read: the reason, no table, status 1.
: >"$tmp/plain-file"
for row in "none:No such file or directory" "plain-file:Not a directory"; do
  set +e
  "$scan" --quiet "$tmp/${row%%:*}" >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
  [ "$status" -eq 1 ] || { echo "${row%%:*} exited $status, not 1"; exit 1; }
  [ ! -s "$tmp/out" ] || { echo "${row%%:*} printed a table"; cat "$tmp/out"; exit 1; }
  [ "$(cat "$tmp/err")" = "velmora-scan: Error accessing directory $tmp/${row%%:*}: ${row#*:}" ] || { cat "$tmp/err"; exit 1; }
done

# -x: a mount point below the start directory is not entered and says so,
# without figures; /dev holds one on most machines, else this is skipped.
for mount in /dev/shm /dev/pts /dev/mqueue; do
  if [ -d "$mount" ] && [ "$(stat -c %d /dev)" != "$(stat -c %d "$mount")" ]; then
    "$scan" -x --quiet --top 1000000 /dev >"$tmp/dev" 2>/dev/null || true
    grep -qxE " {25}$mount  not entered \(another file system\)" "$tmp/dev" || { cat "$tmp/dev"; exit 1; }
    break
  fi
done

# --help and --version: standard output, status 0, the version of the build.
version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
for help in --help -h "--top 3 --help" "-- --help"; do
  set +e
  # shellcheck disable=SC2086
  "$scan" $help >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
  if [ "$help" = "-- --help" ]; then
    # After --, a directory of that name.
    [ "$status" -eq 1 ] && grep -q "Error accessing directory --help: No such file or directory" "$tmp/err"
    continue
  fi
  [ "$status" -eq 0 ] && [ ! -s "$tmp/err" ] || { echo "'$help' exited $status"; exit 1; }
  head -n 1 "$tmp/out" | grep -q '^usage: velmora-scan '
  # The usage lines name every option, as the help below them does.
  for option in -o --into --keep -e --extended --disk-usage --hard-links-once -x --one-file-system --threads --cluster --threshold \
    --top --quiet; do
    sed -n '1,3p' "$tmp/out" | grep -qE -- "(\[|\| )$option( |])" || { echo "usage lacks $option"; exit 1; }
  done
done
[ "$("$scan" --version)" = "velmora-scan $version" ]
if "$scan" --help >/dev/full 2>"$tmp/err"; then exit 1; fi
grep -q "^velmora-scan: cannot write the help: No space left on device$" "$tmp/err"

# Every number is whole and in its option's range, or the option and the
# value are named and the status is 2.
while read -r option value range; do
  set +e
  "$scan" "$option" "$value" "$tmp/tree" >/dev/null 2>"$tmp/err"
  status=$?
  set -e
  [ "$status" -eq 2 ] || { echo "$option '$value' exited $status, not 2"; exit 1; }
  [ "$(head -n 1 "$tmp/err")" = "velmora-scan: $option takes a whole number $range, not '$value'" ] || { cat "$tmp/err"; exit 1; }
done <<EOF_NUMBERS
--threads 0 from 1 to 1024
--threads 1025 from 1 to 1024
--threads 4294967297 from 1 to 1024
--threads -1 from 1 to 1024
--threads +4 from 1 to 1024
--threads 4x from 1 to 1024
--threads 0x10 from 1 to 1024
--cluster 2147483648 from -2147483648 to 2147483647
--cluster -2147483649 from -2147483648 to 2147483647
--cluster 1e3 from -2147483648 to 2147483647
--threshold 1.5 from -2147483648 to 2147483647
--top -1 from 0 to 18446744073709551615
--top 18446744073709551616 from 0 to 18446744073709551615
EOF_NUMBERS
for value in "" " 4"; do
  if "$scan" --threads "$value" "$tmp/tree" >/dev/null 2>"$tmp/err"; then exit 1; fi
  grep -qF -- "--threads takes a whole number from 1 to 1024, not '$value'" "$tmp/err"
done
"$scan" --quiet --threads 1024 --cluster -2147483648 --top 0 "$tmp/tree" >/dev/null

for bad in "" "--threads 0 $tmp" "--top" "--cluster x $tmp" "--bogus $tmp" "$tmp $tmp" "-o" "--into" \
  "-o $tmp/x --into $tmp $tmp" "--into $tmp -o - $tmp" "--keep 2 $tmp" "--keep 0 --into $tmp $tmp" "--into $tmp --keep x $tmp"; do
  set +e
  # shellcheck disable=SC2086
  "$scan" $bad >/dev/null 2>"$tmp/err"
  status=$?
  set -e
  [ "$status" -eq 2 ] || { echo "'$bad' exited $status, not 2"; exit 1; }
  grep -q '^usage: velmora-scan' "$tmp/err" || { echo "'$bad' gave no usage"; exit 1; }
done
# -e writes the keys ncdu -e writes, of the same types and values, for every
# entry (a directory's own too), and ncdu reads the file and keeps its times.
if command -v ncdu >/dev/null && command -v python3 >/dev/null; then
  e=$tmp/extended
  mkdir -p "$e/sub"
  printf 'x' >"$e/f.txt"
  printf '#!/bin/sh\n' >"$e/sub/run.sh"
  chmod 750 "$e/sub/run.sh"
  ln -s f.txt "$e/link"
  mkfifo "$e/sub/pipe"
  touch -d @-315619200 "$e/f.txt"
  touch -h -d @5000000000 "$e/link"
  touch -d @1000000000 "$e/sub"
  for option in -e --extended; do
    "$scan" --quiet "$option" -o "$tmp/velmora-e.json" "$e"
    ncdu -e -o "$tmp/ncdu-e.json" "$e" >/dev/null 2>&1
    ncdu -e -f "$tmp/velmora-e.json" -o "$tmp/ncdu-again.json" >/dev/null 2>&1
    python3 - "$tmp/ncdu-e.json" "$tmp/velmora-e.json" "$tmp/ncdu-again.json" <<'PY'
import json, sys

def entries(path):
    found = {}
    def walk(node, at):
        info = node[0] if isinstance(node, list) else node
        name = info["name"] if at is None else at + "/" + info["name"]
        found[name] = {k: (type(v).__name__, v) for k, v in info.items() if k in ("uid", "gid", "mode", "mtime")}
        if isinstance(node, list):
            for child in node[1:]:
                walk(child, name)
    walk(json.load(open(path))[3], None)
    return found

ncdu, velmora, again = (entries(p) for p in sys.argv[1:])
if ncdu != velmora:
    sys.exit("velmora-scan -e differs from ncdu -e: %s against %s" % (velmora, ncdu))
if again != velmora:
    sys.exit("ncdu did not keep velmora-scan -e's times: %s" % again)
if any(len(keys) != 4 for keys in velmora.values()):
    sys.exit("an entry lacks an extended key: %s" % velmora)
PY
  done
  # Without -e, none of them.
  "$scan" --quiet -o "$tmp/plain.json" "$e"
  if grep -qE '"(uid|gid|mode|mtime)"' "$tmp/plain.json"; then exit 1; fi
fi
# --into: the export is named by this machine, the directory (every / as _)
# and the time the scan began in UTC, whatever the zone; it opens as the scan.
host=$(hostname)
prefix="$host-${tmp//\//_}_tree-"
mkdir "$tmp/snaps"
before=$(date +%s)
TZ=XYZ-5 "$scan" --quiet --into "$tmp/snaps" "$tmp/tree"
after=$(date +%s)
name=$(ls "$tmp/snaps")
[[ $name =~ ^"$prefix"([0-9]{8})-([0-9]{2})([0-9]{2})([0-9]{2})\.json\.zst$ ]] || { echo "named $name"; exit 1; }
began=$(date -u -d "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}:${BASH_REMATCH[3]}:${BASH_REMATCH[4]}" +%s)
[ "$began" -ge "$before" ] && [ "$began" -le "$after" ] || { echo "$name is not of $before to $after"; exit 1; }
diff <("$bench" scan "$tmp/tree" | sed '$d' | sort) <("$bench" scan --import "$tmp/snaps/$name" | sed '$d' | sort)
# A relative directory is named by its absolute path, as the export has it.
(cd "$tmp/via" && "$scan" --quiet --into "$tmp/snaps/" ./small//t/)
compgen -G "$tmp/snaps/$host-$(cd "$tmp/real" && pwd -P | tr / _)_small_t-[0-9]*[0-9]-[0-9]*[0-9].json.zst" >/dev/null

# The folder must be one; a name already taken (a run in the same second)
# is not replaced, and nothing is left beside it.
mkdir "$tmp/taken"
now=$(date +%s)
for second in $(seq 0 9); do
  echo "last week" >"$tmp/taken/$prefix$(date -u -d "@$((now + second))" +%Y%m%d-%H%M%S).json.zst"
done
while IFS='|' read -r into message; do
  set +e
  "$scan" --quiet --into "$into" "$tmp/tree" >"$tmp/out" 2>"$tmp/err"
  status=$?
  set -e
  [ "$status" -eq 1 ] && [ ! -s "$tmp/out" ] || { echo "--into $into exited $status, not 1"; exit 1; }
  grep -qE "^velmora-scan: $message\$" "$tmp/err" || { cat "$tmp/err"; exit 1; }
done <<EOF_INTO
$tmp/none|$tmp/none: cannot write snapshots into it: No such file or directory
$tmp/plain-file|$tmp/plain-file: cannot write snapshots into it: Not a directory
$tmp/taken|$tmp/taken/${prefix}[0-9-]{15}\.json\.zst: already exists \(a snapshot taken in the same second\), not replaced
EOF_INTO
[ "$(cat "$tmp/taken"/*)" = "$(printf 'last week\n%.0s' $(seq 0 9))" ] && [ "$(ls -A "$tmp/taken" | wc -l)" -eq 10 ]

# --keep N: of this host and directory the newest N stay, the new one
# counted; nothing else in the folder is touched: another directory's or
# host's, a name not quite of the pattern, a directory or a link of a name
# that is (the file it points at stays too), and an export of another root
# whose name is the same ("/a/b_c" and "/a/b/c" both give "_a_b_c").
kept=$tmp/kept
mkdir "$kept"
"$scan" --quiet -o "$tmp/tree-export.json.zst" "$tmp/tree"
for stamp in 20200103-000000 20200101-000000 20200104-000000 20200102-000000; do
  cp "$tmp/tree-export.json.zst" "$kept/$prefix$stamp.json.zst"
done
mkdir -p "$tmp/homonym"
"$scan" --quiet -o "$kept/${prefix}20210101-000000.json.zst" "$tmp/homonym"
others=("$host-${tmp//\//_}_tree_d1-20190101-000000.json.zst" "$host-_-20190101-000000.json.zst"
  "x$prefix"20190101-000000.json.zst "${host}x-${tmp//\//_}_tree-20190101-000000.json.zst"
  "$prefix"2019010-000000.json.zst "$prefix"20190101-0000001.json.zst "$prefix"2019010x-000000.json.zst
  "$prefix"20190101_000000.json.zst "$prefix"20190101-000000.json.gz "$prefix"20190101-000000.json.zst.old notes.txt)
for other in "${others[@]}"; do : >"$kept/$other"; done
mkdir "$kept/${prefix}19990101-000000.json.zst"
: >"$tmp/pointed"
ln -s "$tmp/pointed" "$kept/${prefix}19990102-000000.json.zst"
"$scan" --quiet --into "$kept" --keep 3 "$tmp/tree"
new=$(cd "$kept" && ls -A | grep -E "^${prefix}[0-9]{8}-[0-9]{6}\.json\.zst\$" | LC_ALL=C sort | tail -n 1)
[ -s "$kept/$new" ] || { echo "no new snapshot: $new"; exit 1; }
expected=$(printf '%s\n' "${others[@]}" "${prefix}20210101-000000.json.zst" "$prefix"20200103-000000.json.zst "$prefix"20200104-000000.json.zst "$new" \
  "${prefix}19990101-000000.json.zst" "${prefix}19990102-000000.json.zst" | LC_ALL=C sort)
diff <(printf '%s\n' "$expected") <(cd "$kept" && ls -A | LC_ALL=C sort)
[ -f "$tmp/pointed" ] && [ -L "$kept/${prefix}19990102-000000.json.zst" ] && [ -d "$kept/${prefix}19990101-000000.json.zst" ]
# With --keep 1 only the new one of them stays.
sleep 1
"$scan" --quiet --into "$kept" --keep 1 "$tmp/tree"
# (the directory, the link and the other root's export stay as they were)
[ "$(cd "$kept" && ls -A | grep -cE "^${prefix}[0-9]{8}-[0-9]{6}\.json\.zst\$")" -eq 4 ]
[ ! -e "$kept/$new" ] && [ ! -e "$kept/${prefix}20200104-000000.json.zst" ]
# No export, no pruning: the start directory could not be read.
ls -A "$kept" >"$tmp/listed"
if "$scan" --quiet --into "$kept" --keep 1 "$tmp/none" 2>/dev/null; then exit 1; fi
diff "$tmp/listed" <(ls -A "$kept")
echo "velmora-scan tests passed"
