#!/bin/bash
# The encoder's goals side by side, in one run: on each corpus, the Java
# library's -lh7- (JlhaBench), ours at -lh7- efforts 1, 6 and 9
# (encode_bench), and 7-Zip's Deflate64 at its strongest settings with every
# file compressed alone in a ZIP.
#
#   bench/encode/compare.sh BUILD_DIR ROUNDS THREADS CORPUS_DIR...
#
# BUILD_DIR must hold src/lha/encode/encode_bench. Every file below each
# CORPUS_DIR is one entry.
#
# Sizes: *archived* is what an archive holds for the files' data, headers
# left out: each file's compressed stream, or the file itself where the
# stream is no smaller (every one of these archivers stores such a file).
# For 7-Zip that is the sum of the ZIP's "Packed Size" fields. Before the
# timed rounds, ours are extracted by lhasa and compared with the corpus.
#
# Times: ROUNDS rounds after an uncounted warm-up; each round runs jlha and
# each effort once, one after the other, so that the load of a shared
# machine spreads over all of them. Wall clock and CPU time (user + system,
# all threads) of the whole process, from GNU time; the JVM's start is in
# jlha's. 7-Zip runs once (its size is what matters here).
set -euo pipefail
usage="usage: compare.sh BUILD_DIR ROUNDS THREADS CORPUS_DIR..."
build=${1:?$usage}
rounds=${2:?$usage}
threads=${3:?$usage}
shift 3
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
efforts=(${EFFORTS:-1 6 9})

bench=$(cd "$build" && pwd)/src/lha/encode/encode_bench
here=$(cd "$(dirname "$0")" && pwd)
for tool in java javac lhasa 7zz python3 /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "compare.sh: build $bench first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
javac -nowarn -d "$work/java" -cp /usr/share/java/jlha.jar "$here/JlhaBench.java"
: > "$work/runs"

for corpus in "$@"; do
    corpus=$(cd "$corpus" && pwd)
    name=$(basename "$corpus")
    list="$work/$name.list"
    (cd "$corpus" && find . -type f | LC_ALL=C sort | sed "s|^\./|$corpus/|") > "$list"
    files=$(wc -l < "$list")
    bytes=$(tr '\n' '\0' < "$list" | xargs -0 stat -c %s | awk '{s += $1} END {print s}')
    echo "$name|info|$files $bytes" >> "$work/runs"

    for e in "${efforts[@]}"; do
        "$bench" -lh7- "$e" "$threads" "$work/check.lzh" < "$list" > /dev/null
        rm -rf "$work/x" && mkdir "$work/x"
        (cd "$work/x" && lhasa xq "$work/check.lzh" > /dev/null)
        diff -r "$work/x/${corpus#/}" "$corpus" > /dev/null ||
            { echo "compare.sh: lhasa did not give back $name (effort $e)" >&2; exit 1; }
    done
    rm -rf "$work/x" "$work/check.lzh"

    rm -f "$work/z64.zip"
    /usr/bin/time -o "$work/time" -f '%e %U %S %M' \
        7zz a -tzip -mm=Deflate64 -mx=9 -mfb=257 -mpass=15 -spf2 -bd "$work/z64.zip" "@$list" > /dev/null
    packed=$(7zz l -slt "$work/z64.zip" | awk '/^Packed Size = / {s += $4} END {print s}')
    echo "$name|7-Zip Deflate64|$(cat "$work/time")|$packed|$packed" >> "$work/runs"
    rm -f "$work/z64.zip"

    names=("jlha -lh7-") commands=("java -cp /usr/share/java/jlha.jar:$work/java JlhaBench -lh7- $threads")
    for e in "${efforts[@]}"; do
        names+=("kivo effort $e")
        commands+=("$bench -lh7- $e $threads")
    done
    for round in $(seq 0 "$rounds"); do
        for i in "${!commands[@]}"; do
            /usr/bin/time -o "$work/time" -f '%e %U %S %M' ${commands[$i]} < "$list" > "$work/out"
            out=$(sed -n 's/.* output=\([0-9]*\).*/\1/p' "$work/out")
            archived=$(sed -n 's/.* archived=\([0-9]*\).*/\1/p' "$work/out")
            # Round 0 warms the page cache and the JVM's files; it is not counted.
            [ "$round" -eq 0 ] || echo "$name|${names[$i]}|$(cat "$work/time")|$out|$archived" >> "$work/runs"
        done
    done
done

python3 - "$work/runs" "$rounds" "$threads" <<'PY'
import statistics, sys
corpora, info = {}, {}
for line in open(sys.argv[1]):
    parts = line.rstrip("\n").split("|")
    if parts[1] == "info":
        info[parts[0]] = tuple(int(x) for x in parts[2].split())
        corpora.setdefault(parts[0], {})
        continue
    corpus, name, timing, out, archived = parts
    wall, user, system, kib = timing.split()
    r = corpora[corpus].setdefault(name, {"wall": [], "cpu": [], "out": int(out), "archived": int(archived)})
    r["wall"].append(float(wall))
    r["cpu"].append(float(user) + float(system))
print("%s timed rounds, %s threads each" % (sys.argv[2], sys.argv[3]))
goals = []
for corpus, rows in corpora.items():
    files, size = info[corpus]
    print("\n%s: %d files, %d bytes\n" % (corpus, files, size))
    print("| encoder | archived bytes | of input | vs jlha | vs 7-Zip D64 | median s | CPU s | speed vs jlha (wall / CPU) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    j, z = rows["jlha -lh7-"], rows["7-Zip Deflate64"]
    jw, jc = statistics.median(j["wall"]), statistics.median(j["cpu"])
    for name, r in rows.items():
        w, c = statistics.median(r["wall"]), statistics.median(r["cpu"])
        speed = "" if name.startswith("7-Zip") else "%.1fx / %.1fx" % (jw / w, jc / c)
        print("| %s | %d | %.1f%% | %.2f%% | %.2f%% | %.2f | %.2f | %s |" % (
            name, r["archived"], 100.0 * r["archived"] / size, 100.0 * r["archived"] / j["archived"],
            100.0 * r["archived"] / z["archived"], w, c, speed))
    e1, e9 = rows.get("kivo effort 1"), rows.get("kivo effort 9")
    if e1:
        goals.append((corpus, "effort 1 no larger than jlha", "%.2f%%" % (100.0 * e1["archived"] / j["archived"]),
                      e1["archived"] <= j["archived"]))
        goals.append((corpus, "effort 1 at least 8x faster", "%.1fx wall, %.1fx CPU" % (
            jw / statistics.median(e1["wall"]), jc / statistics.median(e1["cpu"])),
            jw / statistics.median(e1["wall"]) >= 8 and jc / statistics.median(e1["cpu"]) >= 8))
    if e9:
        goals.append((corpus, "effort 9 smaller than 7-Zip Deflate64", "%.2f%%" % (100.0 * e9["archived"] / z["archived"]),
                      e9["archived"] < z["archived"]))
print("\n| corpus | goal | measured | |")
print("|---|---|---|---|")
for corpus, goal, measured, met in goals:
    print("| %s | %s | %s | %s |" % (corpus, goal, measured, "met" if met else "not met"))
PY
