// Logical fonts and the font engine: faces found through fontconfig and read by FreeType ("Times New Roman",
// "Arial" and "Courier New" resolve to the metric-compatible Liberation faces), the music font "Morvell" built
// from our own glyph map, and glyph rasters made by our own scan converter so text is aliased and deterministic.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/geometry.h"
#include "platform/gdi/rasterizer.h"
#include "platform/types.h"

constexpr int LF_FACESIZE = 32;
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;

// The logical-font record as the score files store it: 60 bytes, little-endian, no padding.
struct LOGFONT {
  LONG lfHeight = 0;  // < 0: em height in logical units; > 0: cell height; 0: a default size
  LONG lfWidth = 0;   // average character width; 0 keeps the face's proportions, else stretches horizontally
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};
static_assert(sizeof(LOGFONT) == 60, "LOGFONT is stored as 60 bytes");

// Field offsets of the stored record, for readers of raw score bytes.
namespace logfont_layout {
constexpr std::size_t kHeight = 0, kWidth = 4, kEscapement = 8, kOrientation = 12, kWeight = 16, kItalic = 20,
                      kUnderline = 21, kStrikeOut = 22, kCharSet = 23, kFaceName = 28, kSize = 60;
}
// Reads and writes the 60 stored bytes field by field (little-endian).
LOGFONT LogFontFromBytes(const BYTE* bytes);
void LogFontToBytes(const LOGFONT& lf, BYTE* bytes);

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 96;
  LONG tmDigitizedAspectY = 96;
  BYTE tmFirstChar = 32;
  BYTE tmLastChar = 255;
  BYTE tmDefaultChar = 31;
  BYTE tmBreakChar = 32;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;
  BYTE tmCharSet = 0;
};

// Metrics of one glyph: the black box (the smallest rectangle of its inked pixels), its top-left corner relative
// to the pen on the baseline (x to the right, y upward) and the pen advance.
struct GLYPHMETRICS {
  UINT gmBlackBoxX = 0;
  UINT gmBlackBoxY = 0;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX = 0;
  SHORT gmCellIncY = 0;
};
struct FIXED {
  WORD fract = 0;
  SHORT value = 0;
};
struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;
};
constexpr UINT GGO_METRICS = 0;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;
// The identity transformation GetGlyphOutline expects.
inline MAT2 IdentityMat2() { return MAT2{{0, 1}, {0, 0}, {0, 0}, {0, 1}}; }

namespace platform::gdi {

// Contours of a glyph: points with on-curve flags are already flattened into polygons by the source.
struct GlyphRaster {
  std::vector<Span> spans;  // relative to the pen on the baseline, y downward
  CRect box;                // bounds of spans; empty when the glyph has no ink
  int advance = 0;          // pixels
};

// One logical font resolved at one device size. Shared by every CFont with the same record and scale.
class FontInstance {
 public:
  virtual ~FontInstance() = default;
  const TEXTMETRIC& Metrics() const { return m_metrics; }
  // The raster of a character code (a Windows-1252 byte, or the music font's own code). Never null: a code the
  // face lacks gives the face's missing-glyph shape, or an empty raster with the default advance.
  const GlyphRaster& Glyph(BYTE code);
  // False when the face has no glyph for the code.
  virtual bool HasGlyph(BYTE code) const = 0;
  // File the face was read from, for diagnostics and tests.
  const std::string& FacePath() const { return m_facePath; }
  const std::string& FamilyName() const { return m_family; }
  bool IsMusicFont() const { return m_music; }
  int UnderlinePosition() const { return m_underlinePos; }  // pixels below the baseline
  int UnderlineThickness() const { return m_underlineThickness; }

 protected:
  virtual GlyphRaster Render(BYTE code) = 0;
  TEXTMETRIC m_metrics;
  std::string m_facePath, m_family;
  bool m_music = false;
  int m_underlinePos = 1, m_underlineThickness = 1;

 private:
  std::vector<std::unique_ptr<GlyphRaster>> m_glyphs = std::vector<std::unique_ptr<GlyphRaster>>(256);
};

// Resolves a logical font whose lfHeight and lfWidth are already in device pixels. Null with *error when no face
// can be found or read.
std::shared_ptr<FontInstance> ResolveFont(const LOGFONT& lf, std::string* error = nullptr);

// The family a face name is looked up as ("Times New Roman" gives "Liberation Serif").
std::string SubstituteFamily(const std::string& face);

// Unicode code point of a Windows-1252 byte (undefined bytes map to themselves).
char32_t Cp1252ToCodePoint(BYTE b);

// Drops every cached font instance (tests).
void ResetFontCacheForTests();

}  // namespace platform::gdi
