#!/usr/bin/env bash
# Times a setup program made by `kivosfx build` under Wine against
# `kivosfx.exe extract` of the same archive under the same Wine, on a tree of
# many small files and on one large entry. Each round runs every command in
# turn through hyperfine, so that drifts of the machine hit all alike. Prints
# a Markdown table of medians and the ratio of each setup to kivosfx.exe.
#
#   bench/setup/run.sh BUILD_DIR [ROUNDS] [STUB[=LABEL]...]
#
# BUILD_DIR holds kivosfx (native, to make the archives and setups) and
# win/kivosfx.exe and win/kivosfx-stub.exe (the MinGW build). The stubs to
# time default to BUILD_DIR/win/kivosfx-stub.exe; give others (an older
# build, say) to compare. The corpus, archives, setups and a Wine prefix of
# their own are made once under $KIVO_BENCH_DATA (default
# /tmp/kivo-bench-setup); output goes to $KIVO_BENCH_OUT (default a folder
# under /dev/shm). $KIVO_BENCH_LARGE_MIB sizes the large entry (default 200;
# a new size makes it again); $KIVO_BENCH_SETS picks the trees (default
# "many large").
set -euo pipefail
build=$(cd "${1:?usage: bench/setup/run.sh BUILD_DIR [ROUNDS] [STUB[=LABEL]...]}" && pwd)
rounds=${2:-3}
shift $(( $# >= 2 ? 2 : 1 ))
stubs=("$@")
[ ${#stubs[@]} -gt 0 ] || stubs=("$build/win/kivosfx-stub.exe=setup")
data=${KIVO_BENCH_DATA:-/tmp/kivo-bench-setup}
out=${KIVO_BENCH_OUT:-/dev/shm/kivo-bench-setup-out}
kivosfx=$build/kivosfx
tool_exe=$build/win/kivosfx.exe

for tool in hyperfine wine wineserver Xvfb python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$kivosfx" ] && [ -f "$tool_exe" ] || { echo "build kivosfx and win/kivosfx.exe first" >&2; exit 1; }
# Forward slashes: Wine takes them, and hyperfine -N would read a backslash
# as an escape and drop it.
winpath() { echo "Z:$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# The corpus: every header of /usr/include and the first 20 MB of shared
# libraries (about 8,000 files, 150 MB), and one large entry of
# KIVO_BENCH_LARGE_MIB MiB (the many-file tree's bytes, again as often as it
# takes).
mkdir -p "$data"
if [ ! -d "$data/many" ]; then
    rm -rf "$data/many.tmp" && mkdir -p "$data/many.tmp/include" "$data/many.tmp/lib"
    cp -r /usr/include/. "$data/many.tmp/include/"
    total=0
    while IFS= read -r f; do
        size=$(stat -c %s "$f")
        [ $((total + size)) -le $((20 << 20)) ] || continue
        cp "$f" "$data/many.tmp/lib/"
        total=$((total + size))
    done < <(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | sort)
    # Names Windows cannot hold would be refused by the setup and the tool alike.
    find "$data/many.tmp" \( -name '*[:<>|?*\\]*' -o -type l \) -exec rm -rf {} + 2>/dev/null || true
    # So would the second of two names that differ only in case (xt_TCPMSS.h
    # beside xt_tcpmss.h): Windows holds one of them.
    python3 - "$data/many.tmp" <<'PY'
import os, sys
seen = set()
for folder, dirs, files in os.walk(sys.argv[1]):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(folder, name)
        if path.lower() in seen:
            os.remove(path)
        seen.add(path.lower())
PY
    mv "$data/many.tmp" "$data/many"
fi
large_mib=${KIVO_BENCH_LARGE_MIB:-200}
sets=(${KIVO_BENCH_SETS:-many large})
if [ ! -d "$data/large" ] || [ "$(stat -c %s "$data/large/large.bin")" -ne $((large_mib << 20)) ]; then
    rm -rf "$data/large" "$data/large.lzh" "$data"/large-*.exe "$data/large.tmp"
    mkdir -p "$data/large.tmp"
    # head stops reading once the size is reached, which ends cat with
    # SIGPIPE: that ends the loop, and is not a failure.
    { while find "$data/many/lib" "$data/many/include" -type f | sort | xargs cat; do :; done || true; } |
        head -c $((large_mib << 20)) > "$data/large.tmp/large.bin"
    mv "$data/large.tmp" "$data/large"
fi
for set in "${sets[@]}"; do
    [ -f "$data/$set.lzh" ] || "$kivosfx" create -o "$data/$set.lzh" -C "$data/$set" . >/dev/null
done

# A Wine prefix and an X display of the benchmark's own, the server kept up
# between runs so that each run pays only for its own process.
export WINEPREFIX=$data/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
Xvfb :77 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:77
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true

mkdir -p "$out"
results=$out/results
rm -rf "$results" && mkdir -p "$results"
labels=()
for entry in "${stubs[@]}"; do
    stub=${entry%%=*}
    label=${entry#*=}
    [ "$label" != "$entry" ] || label=$(basename "$stub" .exe)
    labels+=("$label")
    for set in "${sets[@]}"; do
        "$kivosfx" build -o "$data/$set-$label.exe" --stub "$stub" --archive "$data/$set.lzh" \
            --title Bench --folder 'C:\KivoBench' >/dev/null
    done
done

command_of() {  # name set
    local d; d=$(winpath "$out/$1")
    case $1 in
        kivosfx.exe) echo "wine $tool_exe extract $(winpath "$data/$2.lzh") -C $d" ;;
        kivosfx.exe-j1) echo "wine $tool_exe extract $(winpath "$data/$2.lzh") -C $d -j 1" ;;
        *) echo "wine $(winpath "$data/$2-$1.exe") /S /D=$d" ;;
    esac
}
names=(kivosfx.exe kivosfx.exe-j1 "${labels[@]}")
for set in "${sets[@]}"; do
    # Every command must give the corpus back before it is timed.
    for name in "${names[@]}"; do
        rm -rf "${out:?}/$name" && mkdir -p "$out/$name"
        $(command_of "$name" "$set") >/dev/null 2>&1 || true
        if ! diff -rq "$data/$set" "$out/$name" >/dev/null; then
            echo "$name did not extract $set correctly" >&2
            exit 1
        fi
    done
    for r in $(seq "$rounds"); do
        for name in "${names[@]}"; do
            hyperfine -N --warmup 1 --runs 3 --style none \
                --prepare "bash -c 'rm -rf $out/$name && mkdir -p $out/$name'" \
                --export-json "$results/$set-$name-$r.json" "$(command_of "$name" "$set")" >/dev/null
        done
    done
done

python3 - "$results" "$data" "${sets[*]}" "${names[@]}" <<'PY'
import glob, json, os, statistics, sys
results, data, sets, names = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4:]
def count(folder):
    return sum(len(files) for _, _, files in os.walk(folder))
print("| corpus | program | median s | min s | runs | vs kivosfx.exe |")
print("|---|---|---:|---:|---:|---:|")
for set in sets:
    times = {}
    for name in names:
        runs = []
        # The round number after the name: "hot" must not take "hot-slicing".
        for path in glob.glob(f"{results}/{set}-{name}-[0-9]*.json"):
            with open(path) as f:
                runs += json.load(f)["results"][0]["times"]
        times[name] = runs
    base = statistics.median(times["kivosfx.exe"])
    what = f"{set} ({count(os.path.join(data, set))} files)"
    for name in names:
        t = times[name]
        print(f"| {what} | {name} | {statistics.median(t):.2f} | {min(t):.2f} | {len(t)} | "
              f"{statistics.median(t) / base:.2f}x |")
PY
