#!/usr/bin/python3
# Prints the table of expected ink boxes of music_font_test.cpp: for every symbol drawn as one Emmentaler glyph,
# the glyph's outline bounds read by fontTools (Debian's python3-fonttools), independently of our own font code,
# in staff spaces (Emmentaler's em is four spaces) times the symbol's size. Names and sizes come from the glyph
# table in platform/gdi/music_font.cpp. Run from the repository root.
import glob
import re

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

path = sorted(glob.glob("/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf"))[-1]
font = TTFont(path)
glyphs = font.getGlyphSet()
space = font["head"].unitsPerEm / 4
sizes = {"kSmall": 0.5, "kOrnament": 0.75}
source = open("platform/gdi/music_font.cpp").read()
rows = []
for m in re.finditer(r'\{(\d+), (\d+), \d+, \d+, "g:([^"]+)"(?:, (\w+))?\}', source):
    symbol, code, name, size = int(m.group(1)), int(m.group(2)), m.group(3), sizes.get(m.group(4), 1)
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    l, b, r, t = (v / space * size for v in pen.bounds)
    rows.append(f"{{{symbol}, {code}, {l:.3f}, {b:.3f}, {r:.3f}, {t:.3f}}},  // {name}" + (f" x {size}" if size != 1 else ""))
print("\n".join(rows))
