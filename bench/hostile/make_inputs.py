#!/usr/bin/env python3
"""Writes the hostile inputs that bench/hostile/run.sh times, one file per
class, into the folder named on the command line:

  loop.lzh       62 bytes: a level-2 header whose 64-bit compressed size
                 (extension 0x42) makes "data start + size" wrap back onto
                 the header itself
  scan.exe       "MZ", then 1,638 level-3 header candidates that each claim
                 a 1 MiB header and fail their header CRC (65 KB)
  scan-2m.exe    the same, 2 MB
  empty-2m.lzh   2,000,000 empty stored entries (level 2, about 56 MB)
  walk-wide/     a tree for `create`: one folder of 100,000 empty files
  walk-deep/     a tree for `create`: folders 600 levels deep, made level by
                 level (the walk refuses it past its bound, by name)

Every byte is computed here: nothing is downloaded or taken from elsewhere.
"""
import struct
import sys
import os


def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def level2(name, method=b"-lh0-", compressed=0, original=0, crc=0, extensions=(), header_crc=True):
    """A level-2 header: base, then 0x01 (name), the given extensions and a
    0x00 header CRC, whose value is filled in last."""
    chain = [(0x01, name)] + list(extensions) + ([(0x00, b"\0\0")] if header_crc else [])
    body = b""
    for kind, data in chain:
        body += struct.pack("<H", len(data) + 3) + bytes([kind]) + data
    body += b"\0\0"  # no further extension
    size = 24 + len(body)
    head = struct.pack("<H", size) + method + struct.pack("<IIIBB", compressed & 0xFFFFFFFF,
                                                          original & 0xFFFFFFFF, 1000000000, 0x20, 2)
    head += struct.pack("<H", crc) + b"U"
    header = bytearray(head + body)
    if not header_crc:
        return bytes(header)
    # The header CRC covers the header with its own two bytes as zeros.
    at = len(header) - 2 - 2  # its data is the last extension's
    value = crc16(bytes(header))
    header[at:at + 2] = struct.pack("<H", value)
    return bytes(header)


def loop_archive():
    # The header's own length is its data start; the size wraps onto it.
    probe = level2(b"x", extensions=[(0x42, b"\0" * 16)])
    size = len(probe)
    compressed = (1 << 64) - size
    big = struct.pack("<QQ", compressed, 1)
    header = level2(b"x", extensions=[(0x42, big)])
    assert len(header) == size
    out = header + b"\0" * (61 - len(header)) + b"\0"
    return out[:62]


def scan_executable(total):
    """MZ and a PE-less DOS stub, then level-3 candidates back to back: each
    claims a 1 MiB header and carries a header CRC extension that is wrong."""
    out = bytearray(b"MZ" + b"\0" * 62)
    candidate = bytearray(40)
    struct.pack_into("<H", candidate, 0, 4)           # level 3: size-field width
    candidate[2:7] = b"-lh0-"
    candidate[20] = 3                                  # level
    candidate[23] = ord("U")
    struct.pack_into("<I", candidate, 24, 1 << 20)     # the whole header: 1 MiB
    struct.pack_into("<I", candidate, 28, 8)           # first extension: 8 bytes
    candidate[32] = 0x00                               # header CRC ...
    struct.pack_into("<H", candidate, 33, 0xBEEF)      # ... that cannot match
    while len(out) + len(candidate) <= total:
        out += candidate
    return bytes(out)


def empty_entries(count):
    # Names differ so that nothing folds them together: "e0000001" and on.
    # No header CRC: computing two million of them here would take minutes.
    template = bytearray(level2(b"e0000000", header_crc=False))
    at = template.index(b"e0000000")
    parts = []
    for i in range(count):
        template[at:at + 8] = b"e%07d" % i
        parts.append(bytes(template))
    return b"".join(parts) + b"\0"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    files = {
        "loop.lzh": loop_archive(),
        "scan.exe": scan_executable(64 + 40 * 1638),
        "scan-2m.exe": scan_executable(2 << 20),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "empty-2m.lzh"), "wb") as f:
        f.write(empty_entries(2000000))
    wide = os.path.join(folder, "walk-wide", "files")
    os.makedirs(wide, exist_ok=True)
    for i in range(100000):
        open(os.path.join(wide, "f%06d" % i), "wb").close()
    at = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    for name in ["walk-deep"] + ["d"] * 600:
        try:
            os.mkdir(name, dir_fd=at)
        except FileExistsError:
            pass
        inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=at)
        os.close(at)
        at = inner
    os.close(at)


if __name__ == "__main__":
    main()
