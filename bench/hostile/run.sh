#!/usr/bin/env bash
# Time and peak memory of `kivosfx list/test/extract` on hostile inputs:
# an archive whose sizes wrap back onto itself, executables full of header
# candidates, and two million empty entries; and of `kivosfx create` on a
# wide tree, a tree too deep, and a tree whose folder is exchanged for a
# link while it is walked (race_walk.py, which also counts archives that
# took in the private folder's bytes). Each command runs once under
# GNU time (`/usr/bin/time -v`), with a time limit so that a regression shows
# as "timeout" rather than a run that never ends.
#
#   bench/hostile/run.sh BUILD_DIR [WORK_DIR] [LIMIT_SECONDS]
#
# WORK_DIR (default /dev/shm/kivo-hostile) receives the inputs
# (make_inputs.py) and the extracted files; LIMIT_SECONDS defaults to 600.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR [WORK_DIR] [LIMIT_SECONDS]}" && pwd)"
work="${2:-/dev/shm/kivo-hostile}"
limit="${3:-600}"
kivosfx="$build/kivosfx"
[ -x "$kivosfx" ] || { echo "no $kivosfx: build it first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }

mkdir -p "$work"
[ -f "$work/empty-2m.lzh" ] && [ -d "$work/walk-deep" ] || python3 "$here/make_inputs.py" "$work"

echo "| input | command | exit | seconds | peak RSS MiB |"
echo "|---|---|---:|---:|---:|"
run() {
    local input="$1"; shift
    local shown="$*"
    rm -rf "$work/out"
    local log="$work/time.log"
    set +e
    /usr/bin/time -v -o "$log" timeout "$limit" "$kivosfx" "$@" > /dev/null 2>&1
    local status=$?
    set -e
    local seconds rss
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
              awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$log")
    [ "$status" = 124 ] && status="timeout"
    echo "| $input | ${shown//$work\//} | $status | $seconds | $rss |"
}

for input in loop.lzh scan.exe scan-2m.exe; do
    run "$input" list "$work/$input"
    for jobs in 1 2 8; do
        run "$input" test -j "$jobs" "$work/$input"
        run "$input" extract -j "$jobs" "$work/$input" -C "$work/out"
    done
done
run empty-2m.lzh list "$work/empty-2m.lzh"
for jobs in 1 2 8 64; do
    run empty-2m.lzh test -j "$jobs" "$work/empty-2m.lzh"
done
for jobs in 1 2 8 64; do
    run empty-2m.lzh extract -j "$jobs" "$work/empty-2m.lzh" -C "$work/out"
done
rm -rf "$work/out"
run walk-wide create -o "$work/walk.lzh" -C "$work" walk-wide
run walk-deep create -o "$work/walk.lzh" -C "$work" walk-deep
rm -f "$work/walk.lzh"
python3 "$here/race_walk.py" "$kivosfx" "$work/race" 12
