#!/usr/bin/env bash
# lexmill --freq against the pipeline it replaces, over the word output of
# the same command: `lexmill F | LC_ALL=C sort | uniq -c`, then the counts
# ordered most frequent first and ties by the word's bytes.
set -euo pipefail
lexmill=$1
text=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
tab=$(printf '\t')
export LC_ALL=C
configurations=(
  ""
  "--no-common-words --min 3"
  "--max 3"
  "--normal a-z --significant '' --insignificant -"
  "--normal 0-9A-Za-z\\x80-\\xff"
)
for options in "${configurations[@]}"; do
  eval "set -- $options"
  "$lexmill" "$@" "$text" | sort | uniq -c | sed -E "s/^ *([0-9]+) /\\1$tab/" |
    sort -t "$tab" -k1,1nr -k2 > "$dir/pipeline"
  "$lexmill" --freq "$@" "$text" > "$dir/freq"
  cmp "$dir/pipeline" "$dir/freq" || { echo "differs with: $options"; exit 1; }
  [ -s "$dir/freq" ] || { echo "no words with: $options"; exit 1; }
  [ "$("$lexmill" -c --freq "$@" "$text")" -eq "$(wc -l < "$dir/freq")" ] ||
    { echo "-c --freq is not the number of lines with: $options"; exit 1; }
done
