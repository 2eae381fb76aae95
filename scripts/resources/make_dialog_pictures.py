#!/usr/bin/env python3
"""Writes the dialog pictures under resources/: the drum-set staff (bitmap 129), the About box's title and
second picture (bitmaps 196, 198), the program icon (icon 128) and the link cursor (cursor 219).

The pictures are drawn here from plain shapes so that they can be made again byte for byte:
    python3 scripts/resources/make_dialog_pictures.py resources
"""
import os
import struct
import sys
import zlib

# The 16 colours of the 4-bit pictures.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
    (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_BLUE, LIGHT_GRAY, GRAY, WHITE = 0, 4, 7, 8, 15


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_indexed(pixels):
    """pixels: rows of palette indexes 0-15; a 4-bit palette PNG."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for x in range(0, width, 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < width else 0
            raw.append((hi << 4) | lo)
    header = struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0)
    plte = b"".join(bytes(c) for c in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png_rgba(pixels):
    """pixels: rows of (r, g, b, a)."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(p)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def canvas(width, height, fill):
    return [[fill] * width for _ in range(height)]


def fill_rect(pixels, left, top, right, bottom, value):
    for y in range(max(top, 0), min(bottom, len(pixels))):
        for x in range(max(left, 0), min(right, len(pixels[0]))):
            pixels[y][x] = value


def fill_ellipse(pixels, cx, cy, rx, ry, value):
    for y in range(len(pixels)):
        for x in range(len(pixels[0])):
            if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                pixels[y][x] = value


def drum_staff():
    # 135 x 376, white; 13 lines 6 pixels thick whose first rows are 5 + 30 k. The four lowest and the four
    # highest are ledger lines from x 46, the five in the middle are the staff lines from x 6; all end before
    # x 129, where the position bands end.
    p = canvas(135, 376, WHITE)
    for k in range(13):
        left = 6 if 4 <= k <= 8 else 46
        fill_rect(p, left, 5 + 30 * k, 129, 11 + 30 * k, BLACK)
    return p


def title_picture():
    # 256 x 42 on the button face colour: a small staff with three note heads and a shaded band beneath.
    p = canvas(256, 42, LIGHT_GRAY)
    for k in range(5):
        fill_rect(p, 8, 6 + 6 * k, 248, 7 + 6 * k, BLACK)
    for i, (cx, cy) in enumerate([(60, 27), (120, 21), (180, 15)]):
        fill_ellipse(p, cx, cy, 5, 3.5, DARK_BLUE)
        fill_rect(p, cx + 4, cy - 20, cx + 6, cy, DARK_BLUE)
    fill_rect(p, 8, 36, 248, 38, GRAY)
    fill_rect(p, 8, 38, 248, 39, WHITE)
    return p


def second_picture():
    # 192 x 68: framed bars of rising height.
    p = canvas(192, 68, LIGHT_GRAY)
    fill_rect(p, 0, 0, 192, 1, WHITE)
    fill_rect(p, 0, 0, 1, 68, WHITE)
    fill_rect(p, 0, 67, 192, 68, GRAY)
    fill_rect(p, 191, 0, 192, 68, GRAY)
    for i in range(11):
        h = 8 + 4 * i
        fill_rect(p, 12 + 16 * i, 60 - h, 22 + 16 * i, 60, DARK_BLUE if i % 2 == 0 else GRAY)
    return p


def icon():
    # 32 x 32: a note head with its stem on a round white ground.
    clear, white, blue = (0, 0, 0, 0), (255, 255, 255, 255), (0, 0, 128, 255)
    p = [[clear] * 32 for _ in range(32)]
    fill_ellipse(p, 15.5, 15.5, 15, 15, white)
    fill_ellipse(p, 13, 22, 6, 4.5, blue)
    fill_rect(p, 17, 5, 20, 22, blue)
    return p


def link_cursor():
    # 32 x 32: a pointing hand, black outline on white, hot spot at its finger tip (6, 1).
    clear, white, black = (0, 0, 0, 0), (255, 255, 255, 255), (0, 0, 0, 255)
    p = [[clear] * 32 for _ in range(32)]
    fill_rect(p, 5, 0, 10, 14, black)
    fill_rect(p, 6, 1, 9, 14, white)
    fill_rect(p, 2, 12, 20, 26, black)
    fill_rect(p, 3, 13, 19, 25, white)
    for x in (11, 15):
        fill_rect(p, x, 9, x + 4, 13, black)
        fill_rect(p, x + 1, 10, x + 3, 14, white)
    return p


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "resources"
    out = {
        "bitmaps/129.png": png_indexed(drum_staff()),
        "bitmaps/196.png": png_indexed(title_picture()),
        "bitmaps/198.png": png_indexed(second_picture()),
        "icons/128.png": png_rgba(icon()),
        "cursors/219.png": png_rgba(link_cursor()),
    }
    for name, data in out.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
