#!/bin/bash
# Whole-program benchmark of archive creation: `kivosfx create` on 2
# threads against the Java library's own command line (`jlha a`, from
# Debian's jlha-utils over libjlha-java), both making one -lh7- level-2
# archive of the corpus folder; then the extraction of either archive with
# `kivosfx extract`.
#
#   bench/encode/create_bench.sh BUILD_DIR CORPUS_DIR [ROUNDS] [EFFORT...]
#
# BUILD_DIR must hold kivosfx (cmake --build BUILD_DIR --target kivosfx).
# ROUNDS defaults to 5, efforts to 1 6 9. Each archive is first extracted
# by kivosfx and compared with the corpus. Each round runs every command
# once, one after the other after an uncounted warm-up round; each run is
# timed whole with GNU time (wall clock, CPU time of all threads, peak
# resident memory). With LARGE_MIB=N set, one more table: a single file of
# N MiB of text through every effort, for the memory a large entry takes.
set -euo pipefail
usage="usage: create_bench.sh BUILD_DIR CORPUS_DIR [ROUNDS] [EFFORT...]"
build=$(cd "${1:?$usage}" && pwd)
corpus=$(cd "${2:?$usage}" && pwd)
rounds=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
efforts=("$@")
[ ${#efforts[@]} -gt 0 ] || efforts=(1 6 9)
tool=$build/kivosfx
for program in jlha python3 /usr/bin/time "$tool"; do
    command -v "$program" > /dev/null || { echo "create_bench.sh: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=() commands=() archives=()
names+=("jlha a (-lh7-)")
archives+=("$work/jlha.lzh")
commands+=("cd $corpus && rm -f $work/jlha.lzh && jlha a2o7q $work/jlha.lzh .")
for e in "${efforts[@]}"; do
    names+=("kivo effort $e")
    archives+=("$work/kivo$e.lzh")
    # Warnings about names that differ only in case (xt_TCPMSS.h beside
    # xt_tcpmss.h) are left out of the timing's terminal.
    commands+=("$tool create -o $work/kivo$e.lzh -$e -j 2 -C $corpus . 2>/dev/null")
done

# ---- every archive must give the corpus back
for i in "${!commands[@]}"; do
    sh -c "${commands[$i]}" > /dev/null
    rm -rf "$work/x" && mkdir "$work/x"
    "$tool" extract "${archives[$i]}" -C "$work/x" > /dev/null
    diff -r "$work/x" "$corpus" > /dev/null ||
        { echo "create_bench.sh: ${names[$i]} did not give back the corpus" >&2; exit 1; }
done
# jlha's option letters are easily misread ("ao72" gives -lh5-).
if "$tool" list "$work/jlha.lzh" | grep -q -- '^-lh5-'; then
    echo "create_bench.sh: jlha did not write -lh7-" >&2
    exit 1
fi
echo "checked: kivosfx extracts every archive to the corpus; jlha wrote -lh7-" >&2

# ---- timed rounds: "kind|name|wall user system peak_kib|archive bytes"
for round in $(seq 0 "$rounds"); do
    for i in "${!commands[@]}"; do
        /usr/bin/time -o "$work/time" -f '%e %U %S %M' sh -c "${commands[$i]}" > /dev/null
        [ "$round" -eq 0 ] || echo "create|${names[$i]}|$(cat "$work/time")|$(stat -c %s "${archives[$i]}")" >> "$work/runs"
        rm -rf "$work/x" && mkdir "$work/x"
        /usr/bin/time -o "$work/time" -f '%e %U %S %M' "$tool" extract "${archives[$i]}" -C "$work/x" > /dev/null
        [ "$round" -eq 0 ] || echo "extract|${names[$i]}|$(cat "$work/time")|$(stat -c %s "${archives[$i]}")" >> "$work/runs"
    done
done

if [ -n "${LARGE_MIB:-}" ]; then
    mkdir -p "$work/large"
    python3 - "$work/large/big.txt" "$LARGE_MIB" <<'PY'
import random, sys
random.seed(1)
words = [b"archive", b"entry", b"header", b"window", b"match", b"table", b"length", b"\n", b"0x%04x"]
line = b" ".join(random.choice(words) for _ in range(4000))
with open(sys.argv[1], "wb") as f:
    for i in range(int(sys.argv[2]) * 1024 * 1024 // len(line) + 1):
        f.write(line.replace(b"0x%04x", b"0x%04x" % (i & 0xFFFF)))
PY
    for e in "${efforts[@]}"; do
        /usr/bin/time -o "$work/time" -f '%e %U %S %M' "$tool" create -o "$work/large.lzh" -"$e" -j 2 -C "$work/large" . > /dev/null
        echo "large|kivo effort $e|$(cat "$work/time")|$(stat -c %s "$work/large.lzh")" >> "$work/runs"
    done
    echo "large file: $(stat -c %s "$work/large/big.txt") bytes" >&2
fi

python3 - "$work/runs" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    kind, name, timing, size = line.rstrip("\n").split("|")
    wall, user, system, kib = timing.split()
    r = rows.setdefault((kind, name), {"wall": [], "cpu": [], "rss": 0, "size": int(size)})
    r["wall"].append(float(wall))
    r["cpu"].append(float(user) + float(system))
    r["rss"] = max(r["rss"], int(kib))
java = "jlha a (-lh7-)"
print("| making the archive | archive bytes | vs jlha size | median s | min s | speed vs jlha | same round | CPU s | CPU vs jlha | peak RSS MiB |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (kind, name), r in rows.items():
    if kind != "create":
        continue
    j = rows[("create", java)]
    med, jmed = statistics.median(r["wall"]), statistics.median(j["wall"])
    cpu, jcpu = statistics.median(r["cpu"]), statistics.median(j["cpu"])
    # Ratios of runs from the same round, seconds apart: steadier than the
    # ratio of medians when the machine's speed drifts during the benchmark.
    paired = statistics.median(jw / w for jw, w in zip(j["wall"], r["wall"]))
    print("| %s | %d | %.1f%% | %.2f | %.2f | %.1fx | %.1fx | %.2f | %.1fx | %.1f |" % (
        name, r["size"], 100.0 * r["size"] / j["size"], med, min(r["wall"]), jmed / med, paired, cpu, jcpu / cpu,
        r["rss"] / 1024.0))
print()
print("| kivosfx extract of | median s | min s | CPU s | peak RSS MiB |")
print("|---|---:|---:|---:|---:|")
for (kind, name), r in rows.items():
    if kind == "extract":
        print("| %s | %.2f | %.2f | %.2f | %.1f |" % (name, statistics.median(r["wall"]), min(r["wall"]),
                                                   statistics.median(r["cpu"]), r["rss"] / 1024.0))
large = [(name, r) for (kind, name), r in rows.items() if kind == "large"]
if large:
    print()
    print("| one large file | archive bytes | wall s | CPU s | peak RSS MiB |")
    print("|---|---:|---:|---:|---:|")
    for name, r in large:
        print("| %s | %d | %.2f | %.2f | %.1f |" % (name, r["size"], r["wall"][0], r["cpu"][0], r["rss"] / 1024.0))
print("\n%d rounds" % len(rows[("create", java)]["wall"]))
PY
