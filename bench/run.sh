#!/usr/bin/env bash
# Times whole-process extraction of the corpus archives to tmpfs for kivosfx
# and its peers (bsdtar, 7zz, lhasa), interleaved: each round runs every
# tool in turn through hyperfine, so that drifts of the machine hit all
# alike. Peak memory comes from GNU time. Prints a Markdown table.
#
#   bench/run.sh BUILD_DIR [ROUNDS] [METHOD...]
#
# BUILD_DIR holds kivosfx and tests/java/LhaGen.class (a native build with the
# tests). The corpus and its archives are made once under $KIVO_BENCH_DATA
# (default /tmp/kivo-bench); output goes to $KIVO_BENCH_OUT (default a folder
# under /dev/shm). Methods default to -lh5- -lh6- -lh7-.
set -euo pipefail
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR [ROUNDS] [METHOD...]}" && pwd)
rounds=${2:-5}
shift $(( $# >= 2 ? 2 : 1 ))
methods=("$@")
[ ${#methods[@]} -gt 0 ] || methods=(-lh5- -lh6- -lh7-)
here=$(cd "$(dirname "$0")" && pwd)
data=${KIVO_BENCH_DATA:-/tmp/kivo-bench}
out=${KIVO_BENCH_OUT:-/dev/shm/kivo-bench-out}
kivosfx=$build/kivosfx

for tool in hyperfine bsdtar 7zz lhasa java; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: GNU time (/usr/bin/time)" >&2; exit 1; }
"$here/make_corpus.sh" "$data" "$build/tests/java" "${methods[@]}" 2>/dev/null

archive_of() { local m=${1//-/}; echo "$data/corpus-$m.lzh"; }

# The extraction command of each tool into $out/TOOL.
command_of() {  # tool archive
    local d=$out/$1
    case $1 in
        kivosfx) echo "$kivosfx extract $2 -C $d" ;;
        kivosfx-j1) echo "$kivosfx extract $2 -C $d -j 1" ;;
        bsdtar) echo "bsdtar -xf $2 -C $d" ;;
        7zz) echo "7zz x -y -bso0 -bsp0 -o$d $2" ;;
        lhasa) echo "lhasa -xq2w=$d $2" ;;
    esac
}
# kivosfx decodes on every processor by default; -j 1 is the stub's own
# single-threaded path, shown beside it.
tools=(kivosfx kivosfx-j1 bsdtar 7zz lhasa)

mkdir -p "$out"
results=$out/results
rm -rf "$results"
mkdir -p "$results"
for m in "${methods[@]}"; do
    archive=$(archive_of "$m")
    # Every tool must give the corpus back before it is timed; one that does
    # not (bsdtar and 7zz know no -lh1-, -lzs- or -lz5-) is left out.
    timed=()
    for tool in "${tools[@]}"; do
        rm -rf "${out:?}/$tool" && mkdir -p "$out/$tool"
        $(command_of "$tool" "$archive") >/dev/null 2>&1 || true
        if ! diff -rq "$data/corpus" "$out/$tool" >/dev/null; then
            echo "$tool did not extract $archive correctly: not timed" >&2
            [ "$tool" = kivosfx ] && exit 1
            continue
        fi
        timed+=("$tool")
        /usr/bin/time -f %M -o "$results/$m-$tool.rss" \
            bash -c "rm -rf '$out/$tool' && mkdir -p '$out/$tool' && exec $(command_of "$tool" "$archive")" \
            >/dev/null 2>&1 || true
    done
    for r in $(seq "$rounds"); do
        for tool in "${timed[@]}"; do
            hyperfine -N --warmup 1 --runs 3 --style none \
                --prepare "bash -c 'rm -rf $out/$tool && mkdir -p $out/$tool'" \
                --export-json "$results/$m-$tool-$r.json" "$(command_of "$tool" "$archive")" >/dev/null
        done
    done
done

python3 - "$results" "${methods[@]}" <<'PY'
import glob, json, os, statistics, sys
results, methods = sys.argv[1], sys.argv[2:]
tools = ["kivosfx", "kivosfx-j1", "bsdtar", "7zz", "lhasa"]
print("| method | tool | mean ms | median ms | min ms | runs | peak RSS MiB | median vs kivosfx |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
for m in methods:
    means, medians = {}, {}
    for t in tools:
        times = []
        for f in glob.glob(f"{results}/{m}-{t}-[0-9]*.json"):
            times += json.load(open(f))["results"][0]["times"]
        if not times:
            continue
        means[t] = statistics.mean(times)
        medians[t] = statistics.median(times)
        rss = open(f"{results}/{m}-{t}.rss").read().split()[-1]
        ratio = medians[t] / medians["kivosfx"] if "kivosfx" in medians else float("nan")
        print(f"| {m} | {t} | {means[t]*1000:.0f} | {statistics.median(times)*1000:.0f} | "
              f"{min(times)*1000:.0f} | {len(times)} | {int(rss)/1024:.1f} | {ratio:.2f}x |")
PY
