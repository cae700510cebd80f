#!/bin/bash
# One large file compressed by `kivosfx create` on 1 thread and on 2, in
# turns, ROUNDS times each (after an uncounted warm-up of each, unless
# WARMUP=0), at each effort: wall clock, CPU time (all threads) and peak
# resident memory of the whole process from GNU time, the two archives
# compared byte for byte, and the speed-up (median of -j1 over median of
# -j2, and the median of the ratios of runs made one after the other). The
# load average is shown before and after each effort: on a shared machine
# the wall times say little without it.
#
#   bench/encode/large_bench.sh BUILD_DIR FILE ROUNDS EFFORT...
#
# With REFERENCE=PATH (another build's kivosfx), its archive of the file at
# each effort is made once on 1 thread and its size shown beside ours: for
# comparing with the single stream an earlier encoder wrote.
set -euo pipefail
usage="usage: large_bench.sh BUILD_DIR FILE ROUNDS EFFORT..."
build=${1:?$usage}
file=${2:?$usage}
rounds=${3:?$usage}
shift 3
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
tool=$(cd "$build" && pwd)/kivosfx
[ -x "$tool" ] || { echo "large_bench.sh: build $tool first" >&2; exit 1; }
dir=$(cd "$(dirname "$file")" && pwd)
name=$(basename "$file")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "effort|threads|wall|cpu|bytes|kib" > "$work/runs"
first=$([ "${WARMUP:-1}" = 0 ] && echo 1 || echo 0)
for effort in "$@"; do
    if [ -n "${REFERENCE:-}" ]; then
        "$REFERENCE" create -"$effort" -j1 -o "$work/ref.lzh" -C "$dir" "$name"
        echo "$effort|reference|0|0|$(stat -c %s "$work/ref.lzh")|0" >> "$work/runs"
        rm -f "$work/ref.lzh"
    fi
    echo "effort $effort: load before $(cut -d" " -f1-3 /proc/loadavg)" >&2
    for round in $(seq "$first" "$rounds"); do
        for j in 1 2; do
            /usr/bin/time -o "$work/time" -f '%e %U %S %M' "$tool" create -"$effort" -j$j -o "$work/j$j.lzh" -C "$dir" "$name"
            read -r wall user system kib < "$work/time"
            [ "$round" -eq 0 ] || echo "$effort|$j|$wall|$(awk "BEGIN {print $user + $system}")|$(stat -c %s "$work/j$j.lzh")|$kib" >> "$work/runs"
        done
        cmp -s "$work/j1.lzh" "$work/j2.lzh" || { echo "large_bench.sh: -j1 and -j2 differ (effort $effort)" >&2; exit 1; }
    done
    echo "effort $effort: load after $(cut -d" " -f1-3 /proc/loadavg)" >&2
done

python3 - "$work/runs" "$(stat -c %s "$file")" <<'PY'
import statistics, sys
runs = [l.rstrip("\n").split("|") for l in open(sys.argv[1])][1:]
size = int(sys.argv[2])
print("%d bytes in the file\n" % size)
print("| effort | archive bytes | -j1 median s | -j2 median s | speed-up | same round | -j1 CPU s | -j2 CPU s | -j1 / -j2 peak RSS MiB | reference bytes | vs reference |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for effort in dict.fromkeys(r[0] for r in runs):
    one = [r for r in runs if r[0] == effort and r[1] == "1"]
    two = [r for r in runs if r[0] == effort and r[1] == "2"]
    ref = [r for r in runs if r[0] == effort and r[1] == "reference"]
    w1 = statistics.median(float(r[2]) for r in one)
    w2 = statistics.median(float(r[2]) for r in two)
    pairs = statistics.median(float(a[2]) / float(b[2]) for a, b in zip(one, two))
    c1 = statistics.median(float(r[3]) for r in one)
    c2 = statistics.median(float(r[3]) for r in two)
    ours = int(one[0][4])
    refbytes = int(ref[0][4]) if ref else 0
    m1 = max(int(r[5]) for r in one) / 1024.0
    m2 = max(int(r[5]) for r in two) / 1024.0
    print("| %s | %d | %.2f | %.2f | %.2fx | %.2fx | %.2f | %.2f | %.1f / %.1f | %s | %s |" % (
        effort, ours, w1, w2, w1 / w2, pairs, c1, c2, m1, m2, refbytes or "", "%+.3f%%" % (100.0 * (ours - refbytes) / refbytes) if refbytes else ""))
print("\n%d timed rounds of each" % len([r for r in runs if r[1] == "1" and r[0] == runs[-1][0]]))
PY
