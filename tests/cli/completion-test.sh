#!/usr/bin/env bash
# velmora-scan's bash completion, called as bash calls it: with
# bash-completion's helpers where they are installed, and without them.
set -euo pipefail
completion=$1
helpers=/usr/share/bash-completion/bash_completion
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/snapshots" "$tmp/tree/sub dir" "$tmp/tree/g*x" "$tmp/tree/gzx"
touch "$tmp/tree/snap.json.zst" "$tmp/tree/sub.txt"

# The words after the program name, the last one being completed; prints
# the completions one a line, sorted.
complete_words() {
  local with=$1
  shift
  (cd "$tmp" && WITH=$with bash --norc --noprofile -c '
    [ "$WITH" = helpers ] && source "'"$helpers"'"
    source "'"$completion"'"
    COMP_WORDS=(velmora-scan "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _velmora_scan velmora-scan "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$@")
}

# words completed | what they complete to, | between completions
cases=(
  "--hu|--human"
  "--one|--one-file-system"
  "-x --|--cluster|--disk-usage|--extended|--hard-links-once|--help|--human|--into|--quiet|--threads|--threshold|--top|--version"
  "--ke|"
  "--into tree --ke|--keep"
  "-o x --in|"
  "-o x -o|"
  "--into tree --keep 3 --|--cluster|--disk-usage|--extended|--hard-links-once|--help|--human|--one-file-system|--quiet|--threads|--threshold|--top|--version"
  "tree/g|tree/g*x|tree/gzx"
  "tree/s|tree/snapshots|tree/sub dir"
  "--quiet tree/su|tree/sub dir"
  "--into tree/s|tree/snapshots|tree/sub dir"
  "-o tree/s|tree/snap.json.zst|tree/snapshots|tree/sub dir|tree/sub.txt"
  "--threads |"
  "-- -|"
)
modes=(plain)
[ -f "$helpers" ] && modes+=(helpers) || echo "bash-completion is not installed: only the plain completion is tested"
failed=0
for mode in "${modes[@]}"; do
  for case in "${cases[@]}"; do
    words=${case%%|*}
    want=${case#*|}
    read -r -a argv <<<"$words"
    # A trailing space: a new, empty word is being completed.
    [[ $words == *" " ]] && argv+=("")
    got=$(complete_words "$mode" "${argv[@]}" | paste -sd '|')
    if [ "$got" != "$want" ]; then
      echo "$mode: velmora-scan $words<TAB> gave '$got', not '$want'"
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "completion tests passed"
exit "$failed"
