#!/usr/bin/env python3
"""Where another archiver beats ours, file by file.

    PERFILE=1 encode_bench -lh7- 9 1 < LIST 2> ours.txt
    7zz a -tzip -mm=Deflate64 -mx=9 -mfb=257 -mpass=15 -mmt=1 -spf2 z.zip @LIST
    per_file.py ours.txt z.zip

Prints, by input size, how many bytes ours holds more (+) or fewer (-) than
the ZIP's packed sizes (each side stored where that is smaller), then the
files where ours loses most and wins most.
"""
import collections
import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ours = {}
    with open(sys.argv[1]) as f:
        for line in f:
            if line.startswith("F "):
                path, size, packed = line[2:].rsplit(" ", 2)
                ours[path.lstrip("/")] = (int(size), int(packed))
    listing = subprocess.run(["7zz", "l", "-slt", sys.argv[2]], capture_output=True, text=True, check=True).stdout
    theirs, path = {}, None
    for line in listing.splitlines():
        if line.startswith("Path = "):
            path = line[7:]
        elif line.startswith("Packed Size = ") and path is not None:
            theirs[path] = int(line[14:])
    buckets = collections.OrderedDict((name, [0, 0]) for name in ("< 1 KiB", "< 16 KiB", "< 128 KiB", "< 1 MiB", ">= 1 MiB"))
    rows = []
    for path, (size, packed) in ours.items():
        if path not in theirs:
            print("not in the ZIP:", path)
            continue
        diff = min(size, packed) - theirs[path]
        name = ("< 1 KiB" if size < 1024 else "< 16 KiB" if size < 16384 else "< 128 KiB" if size < 131072
                else "< 1 MiB" if size < 1 << 20 else ">= 1 MiB")
        buckets[name][0] += 1
        buckets[name][1] += diff
        rows.append((diff, size, path))
    for name, (files, diff) in buckets.items():
        print(f"{name:>10}: {files:6} files {diff:+10,} bytes")
    print(f"{'all':>10}: {len(rows):6} files {sum(r[0] for r in rows):+10,} bytes")
    rows.sort()
    for diff, size, path in rows[-10:][::-1] + rows[:5]:
        print(f"{diff:+8,} {size:12,} {path}")


main()
