#!/bin/bash
# Builds the benchmark corpus: about 24 MB of source text (/usr/include,
# /usr/share) and 24 MB of shared libraries (/usr/lib), copied into
# OUT/corpus, and one archive of it per method, written by Debian's
# libjlha-java through the tests' LhaGen (OUT/corpus-lhN.lzh).
#
#   bench/make_corpus.sh OUT LHAGEN_CLASSES [METHOD...]
#
# LHAGEN_CLASSES is the folder holding LhaGen.class (BUILD/tests/java).
# Methods default to -lh5- -lh6- -lh7-.
set -euo pipefail
out=${1:?usage: make_corpus.sh OUT LHAGEN_CLASSES [METHOD...]}
classes=${2:?usage: make_corpus.sh OUT LHAGEN_CLASSES [METHOD...]}
shift 2
methods=("$@")
[ ${#methods[@]} -gt 0 ] || methods=(-lh5- -lh6- -lh7-)
half=$((24 * 1024 * 1024))

mkdir -p "$out"
corpus="$out/corpus"
if [ ! -d "$corpus" ]; then
    mkdir -p "$corpus.tmp"
    take() {  # take LIMIT PREFIX < list of files
        local limit=$1 prefix=$2 total=0 f size
        while IFS= read -r f; do
            size=$(stat -c %s "$f")
            [ "$size" -gt 0 ] || continue
            [ $((total + size)) -le "$limit" ] || continue
            mkdir -p "$corpus.tmp/$prefix/$(dirname "${f#/}")"
            cp "$f" "$corpus.tmp/$prefix/${f#/}"
            total=$((total + size))
            [ $((limit - total)) -gt 4096 ] || break
        done
    }
    { find /usr/include -type f \( -name '*.h' -o -name '*.hpp' \) | sort
      find /usr/share/perl* /usr/share/doc /usr/share/cmake* -type f \( -name '*.pm' -o -name '*.txt' -o -name '*.cmake' -o -name 'copyright' \) 2>/dev/null | sort
    } | take "$half" text || true
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | sort | take "$half" lib || true
    mv "$corpus.tmp" "$corpus"
fi

args=()
while IFS= read -r f; do args+=("$f=$corpus/$f"); done < <(cd "$corpus" && find . -type f | sed 's|^\./||' | sort)
for m in "${methods[@]}"; do
    name="$out/corpus${m//-/}.lzh"
    name=${name/corpuslh/corpus-lh}
    name=${name/corpuslz/corpus-lz}
    [ -f "$name" ] && continue
    echo "compressing with $m -> $name" >&2
    java -cp "/usr/share/java/jlha.jar:$classes" LhaGen "$name" --method "$m" "${args[@]}"
done
du -sb "$corpus" >&2
ls -l "$out"/*.lzh >&2
