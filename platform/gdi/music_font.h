// The music font "Morvell": our own glyph map from its character codes onto the glyphs of the Emmentaler font
// (Debian's lilypond-fonts), with the glyphs Emmentaler lacks composed from its parts or drawn. Every glyph keeps
// Emmentaler's shape and its own origin, scaled uniformly from Emmentaler's staff space to the font's (the em is
// kEmInSpaces staff spaces); small symbols are Emmentaler's glyphs at a fixed smaller size.
#pragma once

#include <span>
#include <string>

#include "platform/gdi/outline.h"
#include "platform/types.h"

namespace platform::gdi::music {

constexpr const char* kFaceName = "Morvell";

// The em of the font in staff spaces: the notation asks for the music font at 116 x space x 4 / 10 tenths of a
// point, which at 96 dots per inch is 6.1867 spaces.
constexpr double kEmInSpaces = 116.0 * 4 / 10 / 10 * 96 / 72;
// Ascent and descent of the font cell, in ems.
constexpr double kAscent = 0.8;
constexpr double kDescent = 0.2;

// One symbol of the notation's glyph table.
struct SymbolGlyph {
  int symbol;          // 0-127
  BYTE code;           // character code in the font
  int widthPercent;    // layout box in percent of the stave height (four staff spaces)
  int heightPercent;
  const char* recipe;  // how the glyph is made (see music_font.cpp)
  double size = 1;     // uniform size against Emmentaler's glyph (small and ornament symbols are smaller)
};

// The 128 symbols in symbol order.
std::span<const SymbolGlyph> SymbolGlyphs();

// The outline of a character code in staff spaces about its own origin on the baseline, y upward, and its advance.
// False with *error when the code is not in the map or a part of it cannot be read from Emmentaler.
bool BuildGlyph(BYTE code, OutlinePath& out, double& advance, std::string* error = nullptr);
bool IsMapped(BYTE code);

// The Emmentaler file used; empty when it cannot be found.
const std::string& EmmentalerPath();
// One Emmentaler glyph by name, in staff spaces; false when missing.
bool LoadEmmentalerGlyph(const std::string& name, OutlinePath& out, std::string* error = nullptr);

}  // namespace platform::gdi::music
