#!/usr/bin/env bash
# velmora-bench watch against fresh scans: rounds of random changes of every
# kind to a real tree, each round's store equal to a fresh scan's; hard links
# counted once; a lost queue and a low limit of watches where they can be had.
set -euo pipefail
bench=$1
tmp=$(mktemp -d)
queued=/proc/sys/fs/inotify/max_queued_events
queued_was=
cleanup() {
    [ -n "$queued_was" ] && echo "$queued_was" >"$queued"
    [ -n "${WATCH_PID:-}" ] && kill "$WATCH_PID" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
export LC_ALL=C
seed=${WATCH_TEST_SEED:-$((RANDOM))}
RANDOM=$seed
t=$tmp/t
out=$tmp/out
scan_opts=()

# Lines of the watch's output up to the one starting with $1, into $tmp/got.
read_until() {
    local line
    : >"$tmp/got"
    while IFS= read -r -t 60 line <&"${WATCH[0]}"; do
        if [[ $line == "$1"* ]]; then
            printf '%s\n' "$line" >"$tmp/last"
            return 0
        fi
        printf '%s\n' "$line" >>"$tmp/got"
    done
    echo "watch-test (seed $seed): no '$1' from the watch" >&2
    cat "$tmp/watch.err" >&2
    return 1
}

# The watch over $t, with the options given and those of the scans after.
start_watch() {
    coproc WATCH { exec "$@" --settle 100 --refresh 1 "${scan_opts[@]}" "$t" 2>"$tmp/watch.err"; }
    read_until '# ready'
}
stop_watch() {
    exec {WATCH[1]}>&-
    wait "$WATCH_PID"
    unset WATCH_PID
}

# Once the changes made have settled, the watch's store equals a fresh scan's.
check() {
    echo >&"${WATCH[1]}"
    read_until '# updated'
    "$bench" scan "${scan_opts[@]}" "$t" | sed '$d' | sort >"$tmp/fresh"
    if ! diff "$tmp/fresh" <(sort "$tmp/got") >&2; then
        echo "watch-test (seed $seed): round $1 differs from a fresh scan" >&2
        exit 1
    fi
}
recalculated() { sed -n 's/^# updated recalculated=//p' "$tmp/last"; }

pick() { # a random line of the output of the command given, or nothing
    local -a lines
    mapfile -t lines < <("$@")
    [ ${#lines[@]} -gt 0 ] && printf '%s\n' "${lines[RANDOM % ${#lines[@]}]}"
    return 0
}
any_dir() { pick find "$t" -type d; }
sub_dir() { pick find "$t" -mindepth 1 -type d; }
any_file() { pick find "$t" -type f; }

# One random change of the kinds the watch must follow.
change() {
    local dir file other n=$RANDOM
    case $((RANDOM % 14)) in
    0) dir=$(any_dir) && head -c $((n * 7)) /dev/zero >"$dir/made$n" ;;
    1) file=$(any_file) && [ -n "$file" ] && rm -f "$file" ;;
    2) file=$(any_file) && dir=$(any_dir) && [ -n "$file" ] && mv "$file" "$dir/renamed$n" ;;
    3) file=$(any_file) && [ -n "$file" ] && head -c $((n % 9000)) /dev/zero >>"$file" ;;
    4) file=$(any_file) && [ -n "$file" ] && truncate -s +$((n * 3)) "$file" ;;
    5) file=$(any_file) && [ -n "$file" ] && truncate -s $(($(stat -c %s "$file") / 2)) "$file" ;;
    6) dir=$(any_dir) && mkdir -p "$dir/new$n/inner" && printf 'x' >"$dir/new$n/inner/f" ;;
    7) dir=$(sub_dir) && [ -n "$dir" ] && rm -rf "$dir" ;;
    8) dir=$(sub_dir) && [ -n "$dir" ] && mv "$dir" "$out/away$n" ;;
    9) other=$(pick find "$out" -mindepth 1 -maxdepth 1 -type d) && dir=$(any_dir) && [ -n "$other" ] \
        && mv "$other" "$dir/in$n" ;;
    10) # From one watched subtree to another, never into itself.
        dir=$(sub_dir) && other=$(any_dir) && [ -n "$dir" ] && [[ $other != "$dir" && $other != "$dir"/* ]] \
            && mv "$dir" "$other/moved$n" ;;
    11) dir=$(sub_dir) && [ -n "$dir" ] && rm -rf "$dir" && ln -s "$out" "$dir" ;;
    12) dir=$(any_dir) && head -c $((n % 500)) /dev/zero >"$dir/"$'odd\xff\tname'"$n" ;;
    13) file=$(any_file) && [ -n "$file" ] && truncate -s 5G "$file" ;;
    esac
    return 0
}

# Something to move in from outside.
restock() {
    local n=$RANDOM
    mkdir -p "$out/stock$n/below"
    head -c $((n % 20000)) /dev/zero >"$out/stock$n/below/kept"
}

"$bench" make-tree --seed "$seed" --dirs 40 --files 200 "$t" >/dev/null
mkdir -p "$out"
start_watch "$bench" watch --threads 4
for round in $(seq 1 12); do
    restock
    for _ in 1 2 3 4 5; do change; done
    check "$round"
done
# One file written: its directory alone.
dir=$(sub_dir)
printf 'more' >>"$dir/one"
check one-file
[ "$(recalculated)" = 1 ] || { echo "watch-test: one file written, recalculated=$(recalculated)" >&2; exit 1; }
# A burst of files under one directory: one recalculation.
mkdir "$t/burst"
check burst-made
for i in $(seq 1 2000); do : >"$t/burst/f$i"; done
check burst
[ "$(recalculated)" = 1 ] || { echo "watch-test: a burst, recalculated=$(recalculated)" >&2; exit 1; }
stop_watch

# Hard links counted once: which link counts moves as links come and go.
rm -rf "$t" "$out"
mkdir -p "$t/a/deep" "$t/b" "$t/c" "$out"
head -c 90000 /dev/zero >"$t/b/shared"
scan_opts=(--hard-links-once)
start_watch "$bench" watch --threads 1
ln "$t/b/shared" "$t/a/deep/link1"
check links-made
ln "$t/b/shared" "$t/c/link2"
rm "$t/a/deep/link1"
check first-link-gone
mv "$t/b" "$out/b"
check holder-moved-out
ln "$t/c/link2" "$t/a/again"
mv "$out/b" "$t/a/deep/b"
check holder-moved-in
stop_watch
scan_opts=()

# A queue that overflows: the roots are recounted.
if [ -w "$queued" ] && queued_was=$(cat "$queued") && echo 16 >"$queued" 2>/dev/null; then
    rm -rf "$t"
    "$bench" make-tree --seed "$seed" --dirs 20 --files 20 "$t" >/dev/null
    start_watch "$bench" watch
    echo "$queued_was" >"$queued"
    queued_was=
    for i in $(seq 1 200); do head -c "$i" /dev/zero >"$(any_dir)/q$i"; done
    check overflow
    stop_watch
else
    queued_was=
    echo "watch-test: $queued cannot be set here; the lost queue is not tried"
fi

# A low limit of watches, in a user namespace of the test's own: what is not
# watched is recounted at each RefreshTime.
if unshare --user --map-root-user true 2>/dev/null; then
    rm -rf "$t"
    "$bench" make-tree --seed "$seed" --dirs 30 --files 60 "$t" >/dev/null
    start_watch unshare --user --map-root-user sh -c 'echo 8 >/proc/sys/user/max_inotify_watches && exec "$@"' sh \
        "$bench" watch
    grep -q ' limit_reached=1' "$tmp/watch.err" \
        || { echo "watch-test: the limit was not reached" >&2; cat "$tmp/watch.err" >&2; exit 1; }
    find "$t" -mindepth 2 -type d -exec sh -c 'printf z >"$1/late"' sh {} \;
    check unwatched
    stop_watch
else
    echo "watch-test: no user namespace here; the limit of watches is not tried"
fi
