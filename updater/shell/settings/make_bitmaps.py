#!/usr/bin/env python3
"""Draws the settings sheet's pictures: the 150 x 200 corner picture and the 150 x 1 band
repeated above it, as 24-bit bitmaps, into the folder given."""
import os
import struct
import sys

PICTURE_SIZE = (150, 200)
BAND_SIZE = (150, 1)
TOP = (0x1A, 0x4E, 0x9A)
BOTTOM = (0x0B, 0x2A, 0x5C)
ACCENT = (0x4F, 0xA3, 0xE0)


def write_bmp(path, width, height, pixel):
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom row first
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def picture(x, y):
    w, h = PICTURE_SIZE
    colour = mix(TOP, BOTTOM, y / (h - 1))
    # A light arc in the lower part: the product's mark.
    dx, dy = x - w * 0.5, y - h * 0.72
    if 40 * 40 <= dx * dx + dy * dy <= 48 * 48 and dy < 10:
        colour = ACCENT
    return colour


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "picture.bmp"), *PICTURE_SIZE, picture)
    write_bmp(os.path.join(out, "band.bmp"), *BAND_SIZE, lambda x, y: TOP)


if __name__ == "__main__":
    main()
