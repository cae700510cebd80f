#!/bin/bash
# Builds three more benchmark trees in DIR, from what a Debian system has
# installed, chosen the same way every time (sorted lists, fixed steps; the
# bytes depend on the packages installed, the selection does not):
#   DIR/text    Python's standard library (*.py) and Perl's modules and
#               documents (*.pm, *.pod, *.pl under /usr/share/perl*);
#   DIR/binary  every sixth program in /usr/bin and every sixth shared
#               library of /usr/lib/x86_64-linux-gnu above 512 KiB, each
#               below 8 MiB;
#   DIR/images  every raster image outside /proc, /tmp, /work and DIR
#               (PNG, JPEG, GIF, BMP, ICO, TIFF, XPM, WebP).
# Paths keep their place below each tree.
#
#   bench/encode/make_trees.sh DIR
set -euo pipefail
dir=${1:?usage: make_trees.sh DIR}
export LC_ALL=C
if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "$dir exists and is not empty; remove it to make the trees again" >&2
    exit 1
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
copy() {  # copy TREE: paths on standard input
    while IFS= read -r f; do
        mkdir -p "$dir/$1$(dirname "$f")"
        cp "$f" "$dir/$1$f"
    done
}
{
    find /usr/lib/python3.11 -type f -name '*.py'
    find /usr/share/perl /usr/share/perl5 -type f \( -name '*.pm' -o -name '*.pod' -o -name '*.pl' \)
} | sort | copy text
{
    find /usr/bin -maxdepth 1 -type f -size -8M | sort | awk 'NR % 6 == 1'
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +512k -size -8M | sort | awk 'NR % 6 == 1'
} | copy binary
find / -xdev -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.gif' -o -iname '*.bmp' \
        -o -iname '*.ico' -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.xpm' -o -iname '*.webp' \) \
        -not -path '/proc/*' -not -path '/tmp/*' -not -path '/work/*' -not -path "$dir/*" 2>/dev/null | sort | copy images
for t in text binary images; do
    echo "$t: $(find "$dir/$t" -type f | wc -l) files, $(find "$dir/$t" -type f -printf '%s\n' | awk '{s += $1} END {print s}') bytes" >&2
done
