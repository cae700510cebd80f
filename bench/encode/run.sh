#!/bin/bash
# Compression benchmark: our encoder (encode_bench) against Debian's
# libjlha-java (JlhaBench) on the corpus of make_corpus.sh, every file an
# independent entry, both on THREADS threads.
#
#   bench/encode/run.sh BUILD_DIR CORPUS_DIR [ROUNDS] [THREADS] [EFFORT...]
#
# BUILD_DIR must hold src/lha/encode/encode_bench
#   (cmake --build BUILD_DIR --target encode_bench).
# ROUNDS defaults to 5, THREADS to 2, efforts to 1 6 9.
#
# First every effort's streams are checked: encode_bench writes them as one
# archive, which lhasa, bsdtar and 7zz must each extract to the corpus's
# bytes. Then ROUNDS rounds run every command once each (jlha and each
# effort, for the three methods), one after the other after a warm-up
# round, so that load changes on a shared machine spread over all of them.
# Each run is timed whole (process start to end, wall clock) with GNU time,
# which also gives the CPU time (user and system, all threads) and the peak
# resident memory. The table has the compressed bytes (streams only, no
# headers), size against jlha's, median and minimum wall seconds, speed
# against jlha (jlha's median over ours), median CPU seconds and jlha's over
# ours, and the largest peak RSS seen.
set -euo pipefail
usage="usage: run.sh BUILD_DIR CORPUS_DIR [ROUNDS] [THREADS] [EFFORT...]"
build=${1:?$usage}
corpus=${2:?$usage}
rounds=${3:-5}
threads=${4:-2}
shift $(( $# < 4 ? $# : 4 ))
efforts=("$@")
[ ${#efforts[@]} -gt 0 ] || efforts=(1 6 9)

bench=$(cd "$build" && pwd)/src/lha/encode/encode_bench
here=$(cd "$(dirname "$0")" && pwd)
corpus=$(cd "$corpus" && pwd)
for tool in java javac lhasa bsdtar 7zz python3 /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "run.sh: build $bench first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$corpus" && find . -type f | LC_ALL=C sort | sed "s|^\./|$corpus/|") > "$work/list"
javac -nowarn -d "$work/java" -cp /usr/share/java/jlha.jar "$here/JlhaBench.java"

# ---- the streams must come back whole through other readers
for m in -lh5- -lh6- -lh7-; do
    for e in "${efforts[@]}"; do
        "$bench" "$m" "$e" "$threads" "$work/check.lzh" < "$work/list" > /dev/null
        for reader in "lhasa xq" "bsdtar -xf" "7zz x -y -bd"; do
            rm -rf "$work/x" && mkdir "$work/x"
            (cd "$work/x" && $reader "$work/check.lzh" > /dev/null)
            diff -r "$work/x/${corpus#/}" "$corpus" > /dev/null ||
                { echo "run.sh: ${reader%% *} did not give back the corpus ($m effort $e)" >&2; exit 1; }
        done
    done
done
rm -rf "$work/x" "$work/check.lzh"
echo "checked: lhasa, bsdtar and 7zz extract every stream unchanged" >&2

# ---- timed rounds: one line per run, "method|name|wall user system peak_kib|output_bytes"
names=() commands=()
for m in -lh5- -lh6- -lh7-; do
    names+=("$m|jlha")
    commands+=("java -cp /usr/share/java/jlha.jar:$work/java JlhaBench $m $threads")
    for e in "${efforts[@]}"; do
        names+=("$m|kivo effort $e")
        commands+=("$bench $m $e $threads")
    done
done
for round in $(seq 0 "$rounds"); do
    for i in "${!commands[@]}"; do
        /usr/bin/time -o "$work/time" -f '%e %U %S %M' ${commands[$i]} < "$work/list" > "$work/out"
        bytes=$(sed -n 's/.*output=\([0-9]*\).*/\1/p' "$work/out")
        # Round 0 warms the page cache and the JVM's files; it is not counted.
        [ "$round" -eq 0 ] || echo "${names[$i]}|$(cat "$work/time")|$bytes" >> "$work/runs"
    done
done

python3 - "$work/runs" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    method, name, timing, size = line.rstrip("\n").split("|")
    wall, user, system, kib = timing.split()
    r = rows.setdefault((method, name), {"wall": [], "cpu": [], "rss": 0, "size": int(size)})
    r["wall"].append(float(wall))
    r["cpu"].append(float(user) + float(system))
    r["rss"] = max(r["rss"], int(kib))
print("| method | encoder | output bytes | vs jlha size | median s | min s | speed vs jlha | CPU s | CPU vs jlha | peak RSS MiB |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for (method, name), r in rows.items():
    j = rows[(method, "jlha")]
    med, jmed = statistics.median(r["wall"]), statistics.median(j["wall"])
    cpu, jcpu = statistics.median(r["cpu"]), statistics.median(j["cpu"])
    print("| %s | %s | %d | %.1f%% | %.2f | %.2f | %.1fx | %.2f | %.1fx | %.1f |" % (
        method, name, r["size"], 100.0 * r["size"] / j["size"], med, min(r["wall"]), jmed / med,
        cpu, jcpu / cpu, r["rss"] / 1024.0))
print("\n%d rounds of %d runs each" % (len(next(iter(rows.values()))["wall"]), len(rows)))
EOF
