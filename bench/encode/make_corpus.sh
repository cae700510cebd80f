#!/bin/bash
# Builds the encoder benchmark corpus in DIR: 2,600 files, about 34 MB, taken
# from what a Debian system has installed, chosen the same way every time:
#   - 2,500 C headers: every second file of the sorted list of /usr/include
#     headers smaller than 32 KiB (about 21 MB of text);
#   - 100 shared libraries: every second file of the sorted list of
#     /usr/lib/x86_64-linux-gnu/*.so* files between 16 KiB and 512 KiB
#     (about 13 MB of machine code and tables).
# Paths keep their place below DIR (DIR/usr/include/..., DIR/usr/lib/...).
# The exact bytes depend on the packages installed; the selection does not.
#
#   bench/encode/make_corpus.sh DIR
set -euo pipefail
dir=${1:?usage: make_corpus.sh DIR}
export LC_ALL=C
if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "$dir exists and is not empty; remove it to make the corpus again" >&2
    exit 1
fi
mkdir -p "$dir"
{
    find /usr/include -type f -name '*.h' -size -32k | sort | awk 'NR % 2 == 1' | head -n 2500
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +16k -size -512k |
        sort | awk 'NR % 2 == 1' | head -n 100
} | while IFS= read -r f; do
    mkdir -p "$dir$(dirname "$f")"
    cp "$f" "$dir$f"
done
echo "$(find "$dir" -type f | wc -l) files, $(find "$dir" -type f -printf '%s\n' | awk '{s += $1} END {print s}') bytes in $dir" >&2
