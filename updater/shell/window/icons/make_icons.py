#!/usr/bin/env python3
"""Draws the updater's icons into .ico files (16x16 and 32x32, 32-bit with alpha).

    make_icons.py OUTPUT_FOLDER

Every picture is drawn from a few shapes on a square canvas of side 1.0 and sampled at both
sizes with 4x4 supersampling, so the small and large images match. Standard library only.
"""
import math
import os
import struct
import sys

SIZES = (16, 32)
SUPERSAMPLE = 4

# 5x7 glyphs for the letters the pictures use.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    "?": [".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."],
    "x": ["#...#", ".#.#.", "..#..", "..#..", ".#.#.", "#...#", "....."],
}

GREEN = (122, 189, 25)
DARK_GREEN = (60, 120, 10)
BLUE = (0, 51, 153)
LIGHT_BLUE = (60, 130, 220)
RED = (200, 30, 30)
YELLOW = (240, 190, 20)
GREY = (150, 150, 150)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


def disc(cx, cy, r, colour):
    return lambda x, y: colour if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None


def ring_segment(cx, cy, r0, r1, a0, a1, colour):
    def f(x, y):
        d = math.hypot(x - cx, y - cy)
        if not r0 <= d <= r1:
            return None
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        inside = lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
        return colour if inside else None
    return f


def triangle(p, q, r, colour):
    def side(a, b, x, y):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])

    def f(x, y):
        s1, s2, s3 = side(p, q, x, y), side(q, r, x, y), side(r, p, x, y)
        neg = s1 < 0 or s2 < 0 or s3 < 0
        pos = s1 > 0 or s2 > 0 or s3 > 0
        return None if (neg and pos) else colour
    return f


def rect(x0, y0, x1, y1, colour):
    return lambda x, y: colour if x0 <= x <= x1 and y0 <= y <= y1 else None


def glyph(ch, x0, y0, w, h, colour):
    rows = GLYPHS[ch]

    def f(x, y):
        if not (x0 <= x < x0 + w and y0 <= y < y0 + h):
            return None
        col = int((x - x0) / w * 5)
        row = int((y - y0) / h * 7)
        return colour if rows[row][col] == "#" else None
    return f


def render(shapes, size):
    """Later shapes paint over earlier ones; returns rows of (r, g, b, a), top row first."""
    out = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    colour = None
                    for shape in shapes:
                        c = shape(x, y)
                        if c is not None:
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            count = acc[3]
            if count:
                row.append((acc[0] // count, acc[1] // count, acc[2] // count,
                            255 * count // (n * n)))
            else:
                row.append((0, 0, 0, 0))
        out.append(row)
    return out


def ico_image(pixels, size):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA pixels, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    data = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(data) + bytes(mask)


def write_ico(path, shapes):
    images = [ico_image(render(shapes, s), s) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(path, "wb") as f:
        f.write(out)


def product():
    return [disc(0.5, 0.5, 0.47, DARK_GREEN), disc(0.5, 0.5, 0.40, GREEN),
            glyph("T", 0.25, 0.22, 0.5, 0.56, WHITE)]


def arrow_down(colour):
    return [rect(0.40, 0.12, 0.60, 0.55, colour), triangle((0.18, 0.50), (0.82, 0.50),
                                                          (0.50, 0.88), colour)]


def tray_frame(k):
    # A ring with a bright segment that moves a sixth of a turn per frame around an arrow.
    base = [ring_segment(0.5, 0.5, 0.30, 0.48, 0, 360, DARK_GREEN)]
    base.append(ring_segment(0.5, 0.5, 0.28, 0.50, 90 - 60 * k - 50, 90 - 60 * k + 50,
                             YELLOW))
    return base + [rect(0.44, 0.26, 0.56, 0.54, GREEN),
                   triangle((0.32, 0.50), (0.68, 0.50), (0.50, 0.74), GREEN)]


PICTURES = {
    "application": product(),
    "product": product(),
    "status_neutral": [disc(0.5, 0.5, 0.30, GREY)],
    "status_activity": [disc(0.5, 0.5, 0.46, LIGHT_BLUE)] + arrow_down(WHITE),
    "status_in_progress": [disc(0.5, 0.5, 0.46, GREEN)] + arrow_down(WHITE),
    "status_error": [disc(0.5, 0.5, 0.46, RED), glyph("x", 0.25, 0.25, 0.5, 0.58, WHITE)],
    "tray_idle": [disc(0.5, 0.5, 0.48, DARK_GREEN), disc(0.5, 0.5, 0.40, GREEN),
                  glyph("T", 0.25, 0.22, 0.5, 0.56, WHITE)],
    "tray_failed": [disc(0.5, 0.5, 0.48, RED), glyph("x", 0.25, 0.25, 0.5, 0.58, WHITE)],
    "box_information": [disc(0.5, 0.5, 0.47, LIGHT_BLUE), glyph("i", 0.30, 0.18, 0.4, 0.64,
                                                                WHITE)],
    "box_warning": [triangle((0.5, 0.04), (0.97, 0.94), (0.03, 0.94), YELLOW),
                    glyph("!", 0.33, 0.32, 0.34, 0.54, BLACK)],
    "box_question": [disc(0.5, 0.5, 0.47, BLUE), glyph("?", 0.28, 0.20, 0.44, 0.62, WHITE)],
    "box_error": [disc(0.5, 0.5, 0.47, RED), glyph("x", 0.25, 0.25, 0.5, 0.58, WHITE)],
}
for frame in range(6):
    PICTURES["tray_frame%d" % frame] = tray_frame(frame)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, shapes in sorted(PICTURES.items()):
        write_ico(os.path.join(folder, name + ".ico"), shapes)


if __name__ == "__main__":
    main()
