#!/usr/bin/env python3
"""Writes an LHA archive of one empty stored entry with a long name, in a
level-3 header (32-bit extension sizes: names up to about a megabyte).

    hostile_names.py OUT.lzh KIND COUNT

KIND "hyphens": the name is "a" and COUNT hyphens.
KIND "levels": COUNT folders named "a", then the file "b" ("a/a/.../b")."""
import struct
import sys


def extension(kind, data):
    return bytes([kind]) + data


def level3_entry(directory, name):
    extensions = [extension(0x01, name)]
    if directory:
        extensions.append(extension(0x02, directory))
    # Each extension is followed by the size of the next one (0: the end).
    chain = b"".join(e + struct.pack("<I", len(n) + 4 if n else 0)
                     for e, n in zip(extensions, extensions[1:] + [None]))
    first = len(extensions[0]) + 4
    total = 32 + len(chain)
    header = struct.pack("<H", 4) + b"-lh0-" + struct.pack("<III", 0, 0, 0x60000000)
    header += bytes([0x20, 3]) + struct.pack("<H", 0) + b"U"
    header += struct.pack("<II", total, first) + chain
    assert len(header) == total
    return header


def main():
    out, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "hyphens":
        entry = level3_entry(b"", b"a" + b"-" * count)
    elif kind == "levels":
        entry = level3_entry(b"a\xff" * count, b"b")
    else:
        sys.exit("KIND is hyphens or levels")
    with open(out, "wb") as f:
        f.write(entry + b"\0")


if __name__ == "__main__":
    main()
