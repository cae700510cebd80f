#!/bin/bash
# Builds a tree of mixed files in DIR, laid out as a program's release folder
# holds them, from what a Debian system has installed, chosen the same way
# every time (sorted lists, fixed steps; the bytes depend on the packages
# installed, the selection does not):
#   bin/      every twelfth program in /usr/bin below 8 MiB;
#   lib/      every twelfth shared library of /usr/lib/x86_64-linux-gnu
#             between 256 KiB and 8 MiB;
#   doc/      every tenth copyright text of /usr/share/doc and every tenth
#             header of /usr/include (plain text);
#   images/   every tenth PNG, JPEG, GIF, ICO or XPM below /usr/share;
#   packed/   what was compressed before it got here: every third Java
#             archive of /usr/share/java, every twentieth gzip file of
#             /usr/share/doc, every ZIP and wheel below /usr.
# Paths keep their place below each folder.
#
#   bench/encode/make_mixed.sh DIR
set -euo pipefail
dir=${1:?usage: make_mixed.sh DIR}
export LC_ALL=C
if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "$dir exists and is not empty; remove it to make the tree again" >&2
    exit 1
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
copy() {  # copy FOLDER: paths on standard input
    while IFS= read -r f; do
        mkdir -p "$dir/$1$(dirname "$f")"
        cp "$f" "$dir/$1$f"
    done
}
find /usr/bin -maxdepth 1 -type f -size -8M | sort | awk 'NR % 12 == 4' | copy bin
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +256k -size -8M | sort |
    awk 'NR % 12 == 4' | copy lib
{
    find /usr/share/doc -type f -name copyright | sort | awk 'NR % 10 == 1'
    find /usr/include -type f -name '*.h' | sort | awk 'NR % 10 == 1'
} | copy doc
find /usr/share -xdev -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' \
        -o -iname '*.ico' -o -iname '*.xpm' \) 2>/dev/null | sort | awk 'NR % 10 == 1' | copy images
{
    find /usr/share/java -type f -name '*.jar' | sort | awk 'NR % 3 == 1'
    find /usr/share/doc -type f -name '*.gz' | sort | awk 'NR % 20 == 1'
    find /usr -xdev -type f \( -name '*.zip' -o -name '*.whl' \) -not -path '/usr/local/*' 2>/dev/null | sort
} | copy packed
for t in bin lib doc images packed; do
    echo "$t: $(find "$dir/$t" -type f | wc -l) files, $(find "$dir/$t" -type f -printf '%s\n' | awk '{s += $1} END {print s}') bytes" >&2
done
