#!/usr/bin/env bash
# The manuals as groff reads them, with every warning on, and each naming
# every option its program's --help lists: a page left behind by a new
# option fails here. Skipped (77) without groff.
set -euo pipefail
pages=$1
shift
command -v groff >/dev/null || { echo "groff is missing: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The options of a help text: those of its usage lines and of its option
# column (what stands before the description), not those of other programs
# named in the descriptions.
options_of() {
  local help=$1
  { grep -E '^(usage: | +\[| +velmora)' <<<"$help" | grep -oE -- '(^|[][ |])--?[a-z][a-z-]*' | sed 's/^[][ |]//'
    grep -E '^ +-' <<<"$help" | sed -E 's/^ +//; s/  .*//' | grep -oE -- '--?[a-z][a-z-]*'; } | sort -u
}

failed=0
for program in "$@"; do
  name=$(basename "$program")
  page=$pages/$name.1
  LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>"$tmp/warnings" || { echo "groff failed on $page"; failed=1; }
  if [ -s "$tmp/warnings" ]; then
    echo "groff warns about $page:"
    cat "$tmp/warnings"
    failed=1
  fi
  help=$("$program" --help)
  # The page's text with groff's escaped hyphens as typed.
  text=$(sed 's/\\-/-/g' "$page")
  count=0
  while read -r option; do
    count=$((count + 1))
    grep -qE -- "(^|[^a-zA-Z-])$option([^a-z-]|\$)" <<<"$text" || { echo "$page does not name $option"; failed=1; }
  done < <(options_of "$help")
  # A help whose options could not be found would pass anything.
  [ "$count" -ge 3 ] || { echo "found only $count options in $name --help"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "manual tests passed"
exit "$failed"
