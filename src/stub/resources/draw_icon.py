#!/usr/bin/env python3
"""Draws the program's icon (kivo.ico): a parcel with an arrow going into it,
at 32x32, which the system scales for the small places. The image is stored
as a palette PNG, which the system reads in icons since Windows Vista: a
couple of hundred bytes instead of a kilobyte of bitmaps, in a program that
must stay within its budget.

Run it again after changing the drawing: python3 draw_icon.py kivo.ico
"""
import struct
import sys
import zlib

# The standard 16-colour palette (blue, green, red, reserved).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
OLIVE, NAVY, YELLOW, BLUE, WHITE = 3, 4, 11, 12, 15
CLEAR = None


def draw(size):
    """Returns size x size cells: a palette index, or CLEAR."""
    s = size / 32.0
    cells = [[CLEAR] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                cells[y][x] = colour

    # The parcel: a yellow box with an olive outline and a lid seam.
    fill(3, 15, 29, 31, OLIVE)
    fill(4, 16, 28, 30, YELLOW)
    fill(4, 20, 28, 21, OLIVE)
    fill(13, 16, 19, 20, WHITE)
    # The arrow: a shaft and a head that narrows down into the lid.
    fill(13, 1, 19, 10, NAVY)
    fill(14, 2, 18, 10, BLUE)
    for row in range(8):
        half = 8 - row
        fill(16 - half, 10 + row, 16 + half, 11 + row, NAVY)
        if half > 1:
            fill(17 - half, 10 + row, 15 + half, 11 + row, BLUE)
    return cells


def png(size):
    cells = draw(size)
    used = sorted({cell for row in cells for cell in row if cell is not CLEAR})
    # Entry 0 is the transparent one; the drawing's colours follow.
    palette = [(0, 0, 0)] + [PALETTE[index] for index in used]
    lookup = {index: position + 1 for position, index in enumerate(used)}
    raw = b"".join(b"\0" + bytes(0 if cell is CLEAR else lookup[cell] for cell in row)
                   for row in cells)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(rgb) for rgb in palette))
            + chunk(b"tRNS", b"\0")
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main(path):
    images = [(size, png(size)) for size in (32,)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "kivo.ico")
