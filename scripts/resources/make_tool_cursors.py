#!/usr/bin/env python3
"""Writes the cursors of the edit tools (165, 212, 19353, 20602, 20603, 20604, 20607) and the Zoom Window's icon
(icon 131) under resources/, drawn from plain shapes so that they can be made again byte for byte:
    python3 scripts/resources/make_tool_cursors.py resources
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_dialog_pictures import fill_ellipse, fill_rect, png_rgba  # noqa: E402

CLEAR, WHITE, BLACK, BLUE, RED = (0, 0, 0, 0), (255, 255, 255, 255), (0, 0, 0, 255), (0, 0, 128, 255), (192, 0, 0, 255)


def blank():
    return [[CLEAR] * 32 for _ in range(32)]


def arrow(p):
    # The pointer with its hot spot at (0, 0): a white wedge 12 rows deep with a black edge, and a short tail.
    for y in range(13):
        for x in range(y + 1):
            p[y][x] = BLACK if x in (0, y) or y == 12 else WHITE
    for y in range(9, 18):
        for x in (4 + (y - 9) // 2, 6 + (y - 9) // 2):
            p[y][x] = BLACK
        p[y][5 + (y - 9) // 2] = WHITE
    return p


def ring(p, cx, cy, r, width, value):
    for y in range(32):
        for x in range(32):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if r - width <= d <= r:
                p[y][x] = value


def cross_hair():
    # 165: a cross with its hot spot in the middle (15, 15), open at the centre.
    p = blank()
    fill_rect(p, 15, 2, 16, 13, BLACK)
    fill_rect(p, 15, 18, 16, 29, BLACK)
    fill_rect(p, 2, 15, 13, 16, BLACK)
    fill_rect(p, 18, 15, 29, 16, BLACK)
    return p


def edit_shape():
    # 212: the pointer and a curve with its two handle squares.
    p = arrow(blank())
    for x in range(14, 30):
        y = 26 - int(round(((x - 22) ** 2) / 8.0))
        p[y][x] = BLUE
    for x0, y0 in ((13, 18), (27, 18)):
        fill_rect(p, x0, y0, x0 + 4, y0 + 4, BLACK)
        fill_rect(p, x0 + 1, y0 + 1, x0 + 3, y0 + 3, WHITE)
    return p


def select_frame():
    # 19353: the pointer and a dotted frame.
    p = arrow(blank())
    for x in range(14, 30, 2):
        p[16][x] = BLACK
        p[29][x] = BLACK
    for y in range(16, 30, 2):
        p[y][14] = BLACK
        p[y][29] = BLACK
    return p


def delete_any():
    # 20602: the pointer and a red cross.
    p = arrow(blank())
    for i in range(11):
        for d in (0, 1):
            p[18 + i][17 + i + d] = RED
            p[18 + i][28 - i - d] = RED
    return p


def zoom():
    # 20603: a magnifying glass whose lens centre (11, 11) is the hot spot.
    p = blank()
    fill_ellipse(p, 11, 11, 7, 7, WHITE)
    ring(p, 11, 11, 9, 2.5, BLACK)
    for i in range(9):
        fill_rect(p, 17 + i, 17 + i, 20 + i, 20 + i, BLACK)
    fill_rect(p, 8, 10, 15, 12, BLACK)
    fill_rect(p, 10, 8, 12, 15, BLACK)
    return p


def step():
    # 20604: the pointer and three steps.
    p = arrow(blank())
    for i in range(3):
        fill_rect(p, 14 + 5 * i, 26 - 4 * i, 19 + 5 * i, 28 - 4 * i, BLACK)
    return p


def no_symbol():
    # 20607: the pointer and an empty circle (no symbol chosen).
    p = arrow(blank())
    ring(p, 22, 22, 7, 2, BLACK)
    return p


def zoom_window_icon():
    # Icon 131: a page with a magnifying glass over it.
    p = blank()
    fill_rect(p, 4, 1, 24, 31, BLACK)
    fill_rect(p, 5, 2, 23, 30, WHITE)
    for y in (8, 12, 16, 20, 24):
        fill_rect(p, 8, y, 20, y + 1, BLUE)
    fill_ellipse(p, 17, 15, 6, 6, WHITE)
    ring(p, 17, 15, 8, 2.5, BLACK)
    for i in range(7):
        fill_rect(p, 22 + i, 20 + i, 25 + i, 23 + i, BLACK)
    return p


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "resources"
    out = {
        "cursors/165.png": cross_hair(),
        "cursors/212.png": edit_shape(),
        "cursors/19353.png": select_frame(),
        "cursors/20602.png": delete_any(),
        "cursors/20603.png": zoom(),
        "cursors/20604.png": step(),
        "cursors/20607.png": no_symbol(),
        "icons/131.png": zoom_window_icon(),
    }
    for name, pixels in out.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png_rgba(pixels))


if __name__ == "__main__":
    main()
