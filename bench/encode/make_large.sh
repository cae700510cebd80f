#!/bin/bash
# Makes one large file of mixed data, the same way every time: the first
# MB megabytes (default 500) of a tar of Perl's modules, Python's standard
# library, /usr/bin and /usr/share/locale (text, programs and message
# catalogues, in the order tar walks them).
#
#   bench/encode/make_large.sh FILE [MB]
set -euo pipefail
file=${1:?usage: make_large.sh FILE [MB]}
mb=${2:-500}
export LC_ALL=C
tar -cf - --sort=name /usr/share/perl /usr/lib/python3.11 /usr/bin /usr/share/locale 2> /dev/null |
    head -c $((mb * 1000000)) > "$file"
echo "$(stat -c %s "$file") bytes in $file" >&2
