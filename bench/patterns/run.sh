#!/usr/bin/env bash
# Whole-process time and peak memory of `kivosfx list` and `extract` with a
# pattern against one entry with a very long name (see hostile_names.py),
# for each kivosfx given (an older build beside the new one, for example).
#
#   bench/patterns/run.sh KIVOSFX [KIVOSFX...]
#
# Each run is stopped after LIMIT seconds (default 60); "timeout" then
# stands for the time (and 124 for the exit status). The pattern matches
# nothing, so the expected exit status is 1 ("not found in archive"); 2 is
# a usage error (a kivosfx whose `list` takes no patterns).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
limit=${LIMIT:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }

cases=(
  "hyphens 60000 *-*.txt"
  "hyphens 900000 *-*.txt"
  "levels 60000 **/**/**/c"
  "levels 300000 **/**/**/c"
)

echo "| kivosfx | name | pattern | command | exit | seconds | peak RSS MiB |"
echo "|---|---|---|---|---:|---:|---:|"
for tool in "$@"; do
  for case in "${cases[@]}"; do
    read -r kind count pattern <<<"$case"
    archive=$work/$kind-$count.lzh
    [ -f "$archive" ] || python3 "$here/hostile_names.py" "$archive" "$kind" "$count"
    for command in list extract; do
      args=("$command" "$archive" "$pattern")
      [ "$command" = extract ] && args+=(-C "$work/out")
      status=0
      /usr/bin/time -f "%e %M" -o "$work/time" timeout "$limit" "$tool" "${args[@]}" >/dev/null 2>&1 || status=$?
      # The last line of GNU time's file holds the figures, after any note.
      read -r seconds kib < <(tail -n 1 "$work/time")
      [ "$status" -eq 124 ] && seconds="timeout ($limit)"
      printf '| %s | %s x %s | `%s` | %s | %s | %s | %.1f |\n' "$(basename "$tool")" "$kind" "$count" "$pattern" \
        "$command" "$status" "$seconds" "$(echo "$kib / 1024" | bc -l)"
    done
  done
done
