#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) in build-fuzz and
# runs each for SECONDS, seeded from test archives made with Debian's
# libjlha-java (when java is there) and from our own sample archives.
# Prints the executions each target managed; exits non-zero on a finding.
# Without java the seeds come from samples/ only, which is an error when
# KIVO_REQUIRE_ALL_TESTS=ON (scripts/test.sh sets it).
#
#   fuzz/run.sh SECONDS [BUILD_DIR]
set -uo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build-fuzz}
work=$build/fuzz-work

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DKIVO_FUZZ=ON -DKIVO_BUILD_STUB=OFF \
    -DKIVO_BUILD_WINDOWS_TOOL=OFF -DKIVO_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null || exit 1
cmake --build "$build" --parallel "$(nproc)" --target fuzz_all || exit 1
# The targets, as fuzz/CMakeLists.txt registered them.
targets=$(sed 's/^fuzz_//' "$build/fuzz/targets.txt")

# Seed archives: small files of text, binary and repeats in every method the
# Java library writes, at header levels 0 to 3. make_seeds adds headers made
# byte by byte and entry names.
mkdir -p "$work/archives" "$work/classes"
jar=/usr/share/java/jlha.jar
if command -v javac >/dev/null && [ -f "$jar" ]; then
    javac -nowarn -encoding UTF-8 -d "$work/classes" -cp "$jar" "$root/tests/tools/LhaGen.java"
    src=$work/files
    mkdir -p "$src"
    head -c 6000 /usr/include/stdio.h > "$src/text.txt"
    head -c 3000 /bin/ls > "$src/binary.bin"
    printf 'abcabcabcabcabcabcabcabcabcabcabcabcabcabcabc%.0s' $(seq 40) > "$src/repeat.txt"
    printf 'x' > "$src/one.txt"
    for m in -lh0- -lh1- -lh2- -lh3- -lh4- -lh5- -lh6- -lh7- -lzs- -lz5-; do
        for level in 0 1 2 3; do
            java -cp "$jar:$work/classes" LhaGen "$work/archives/seed${m//-/}-$level.lzh" \
                --level "$level" --method "$m" --dir folder \
                text.txt="$src/text.txt" folder/binary.bin="$src/binary.bin" \
                repeat.txt="$src/repeat.txt" one.txt="$src/one.txt" >/dev/null 2>&1 || true
        done
    done
elif [ "${KIVO_REQUIRE_ALL_TESTS:-OFF}" = ON ]; then
    echo "java or jlha.jar missing, and KIVO_REQUIRE_ALL_TESTS is on" >&2
    exit 1
else
    echo "java or jlha.jar missing: seeding from samples/ only" >&2
fi
find "$root/samples" -name '*.lzh' -exec cp {} "$work/archives/" \; 2>/dev/null
"$build/fuzz/fuzz_make_seeds" "$work/seeds" "$work"/archives/*.lzh || exit 1
# Round trips start from a folder, a text above the in-memory limit the
# settings choose (128 bytes) and a Japanese name.
mkdir -p "$work/seeds/round_trip"
{ printf '\x07\x05\x03\x01\x03dir\x00\x0cdir/text.txt\xc8\x00'
  head -c 200 /usr/include/stdio.h
  printf '\x00\x0a\xe6\x97\xa5\xe6\x9c\xac.txt\x05\x00hello'; } > "$work/seeds/round_trip/seed"
# The identity starts from the program's icon and, when the normal build
# made it, the stub (with and without an icon image to put in).
mkdir -p "$work/seeds/identity"
{ printf '\x01'; cat "$root/src/stub/resources/kivo.ico"; } > "$work/seeds/identity/icon"
if [ -f "$root/build/win/kivosfx-stub.exe" ]; then
    { printf '\x00'; cat "$root/build/win/kivosfx-stub.exe"; } > "$work/seeds/identity/stub"
    { printf '\x02'; cat "$root/build/win/kivosfx-stub.exe"; } > "$work/seeds/identity/stub-icon"
fi

status=0
for target in $targets; do
    corpus=$work/corpus/$target
    mkdir -p "$corpus" "$work/seeds/$target" "$work/findings/$target"
    log=$work/$target.log
    "$build/fuzz/fuzz_$target" "$corpus" "$work/seeds/$target" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$work/findings/$target/" >"$log" 2>&1
    rc=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$')
    printf '%-16s %10s executions  %6s/s  %s\n' "$target" "${runs:-?}" "${speed:-?}" \
        "$([ $rc -eq 0 ] && echo ok || echo "FINDING (see $log)")"
    [ $rc -eq 0 ] || status=1
done
exit $status
