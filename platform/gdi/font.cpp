/*
 * Turns a font description into a cached font that delivers metrics and glyphs as pixel spans.
 * ResolveFont keys its cache with the bytes LogFontToBytes writes, then builds a TextFont from a
 * file chosen through Fontconfig, or a MusicFont from Emmentaler. Both take outlines in unscaled
 * units, scale and flip them to pixels in Render and fill them in RasterOf, while
 * FontInstance::Glyph keeps the results. FreeType faces live in one FaceStore shared by fonts of
 * different sizes, so a glyph must be read out of its face before the next one is loaded.
 */
#include "platform/gdi/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <map>
#include <mutex>

#include "platform/gdi/music_font.h"

namespace platform::gdi {

// ---------------------------------------------------------------------------------------------------------------
// The stored record

namespace {

// Assembles a little-endian value on hosts of either byte order. The bytes are widened to unsigned
// before shifting, so a top byte of 0x80 or more does not shift into a sign bit: F4 FF FF FF gives
// 0xFFFFFFF4, which is -12.
LONG ReadLong(const BYTE* p) {
  return static_cast<LONG>(static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24));
}
// The inverse of ReadLong. Going through unsigned makes the shifts of a negative value well
// defined.
void WriteLong(BYTE* p, LONG v) {
  const auto u = static_cast<DWORD>(v);
  p[0] = u & 0xFF, p[1] = (u >> 8) & 0xFF, p[2] = (u >> 16) & 0xFF, p[3] = (u >> 24) & 0xFF;
}

}  // namespace
}  // namespace platform::gdi

// The caller must supply a full record, up to LF_FACESIZE bytes from kFaceName, because no length
// is passed or checked.
LOGFONT LogFontFromBytes(const BYTE* b) {
  using namespace logfont_layout;
  using platform::gdi::ReadLong;
  LOGFONT lf;
  lf.lfHeight = ReadLong(b + kHeight);
  lf.lfWidth = ReadLong(b + kWidth);
  lf.lfEscapement = ReadLong(b + kEscapement);
  lf.lfOrientation = ReadLong(b + kOrientation);
  lf.lfWeight = ReadLong(b + kWeight);
  lf.lfItalic = b[kItalic];
  lf.lfUnderline = b[kUnderline];
  lf.lfStrikeOut = b[kStrikeOut];
  lf.lfCharSet = b[kCharSet];
  // Offsets 24 to 27 are written as plain numbers here and in LogFontToBytes; the two functions
  // must change together or stored records no longer read back the same.
  lf.lfOutPrecision = b[24];
  lf.lfClipPrecision = b[25];
  lf.lfQuality = b[26];
  lf.lfPitchAndFamily = b[27];
  std::memcpy(lf.lfFaceName, b + kFaceName, LF_FACESIZE);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;  // a stored name may lack its terminator
  return lf;
}

// Writes the name field at full size, including whatever follows its terminator. Code that
// compares records by their bytes has to clear that tail first, as ResolveFont does.
void LogFontToBytes(const LOGFONT& lf, BYTE* b) {
  using namespace logfont_layout;
  using platform::gdi::WriteLong;
  WriteLong(b + kHeight, lf.lfHeight);
  WriteLong(b + kWidth, lf.lfWidth);
  WriteLong(b + kEscapement, lf.lfEscapement);
  WriteLong(b + kOrientation, lf.lfOrientation);
  WriteLong(b + kWeight, lf.lfWeight);
  b[kItalic] = lf.lfItalic;
  b[kUnderline] = lf.lfUnderline;
  b[kStrikeOut] = lf.lfStrikeOut;
  b[kCharSet] = lf.lfCharSet;
  b[24] = lf.lfOutPrecision;
  b[25] = lf.lfClipPrecision;
  b[26] = lf.lfQuality;
  b[27] = lf.lfPitchAndFamily;
  std::memcpy(b + kFaceName, lf.lfFaceName, LF_FACESIZE);
}

namespace platform::gdi {

// ---------------------------------------------------------------------------------------------------------------
// FreeType faces

namespace {

// Owns the FreeType library and the faces opened through it. Callers get plain pointers that stay
// valid until the store is destroyed at exit, and must not close them.
class FaceStore {
 public:
  static FaceStore& Get() {
    static FaceStore store;
    return store;
  }
  FT_Face Open(const std::string& path, int index, std::string* error) {
    // The index is part of the key because one file, such as a font collection, can hold several
    // faces.
    const std::string key = path + "#" + std::to_string(index);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second;
    // The library starts at the first request that needs it. FreeType calls return zero for
    // success, so a nonzero result is the failure branch.
    if (!m_lib && FT_Init_FreeType(&m_lib)) {
      if (error) *error = "the font engine cannot start";
      return nullptr;
    }
    FT_Face face = nullptr;
    // A failed open is not stored, so a later request tries the file again.
    if (FT_New_Face(m_lib, path.c_str(), index, &face)) {
      if (error) *error = "cannot read font file " + path;
      return nullptr;
    }
    m_faces[key] = face;
    return face;
  }
  // Faces go first, because they belong to the library and closing it would leave their pointers
  // dangling.
  ~FaceStore() {
    for (auto& [key, face] : m_faces) FT_Done_Face(face);
    if (m_lib) FT_Done_FreeType(m_lib);
  }

 private:
  FT_Library m_lib = nullptr;
  std::map<std::string, FT_Face> m_faces;
};

// Outline of a loaded glyph slot in font units, y upward.
void DecomposeSlot(FT_GlyphSlot slot, OutlinePath& out) {
  // FreeType takes plain function pointers, which a capturing lambda cannot become, so the output
  // path travels through the user pointer.
  struct Ctx {
    OutlinePath* p;
  } ctx{&out};
  // Zero initialization also sets shift and delta to zero, so the coordinates arrive unchanged.
  // The callbacks return 0 to go on; another value would stop the walk.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* u) {
    static_cast<Ctx*>(u)->p->MoveTo({static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* u) {
    static_cast<Ctx*>(u)->p->LineTo({static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
  };
  // Quadratic curves come from TrueType outlines and cubic ones from PostScript outlines; both are
  // needed since either kind of file may be opened.
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
    static_cast<Ctx*>(u)->p->QuadTo({static_cast<double>(c->x), static_cast<double>(c->y)},
                                    {static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    static_cast<Ctx*>(u)->p->CubicTo({static_cast<double>(c1->x), static_cast<double>(c1->y)},
                                     {static_cast<double>(c2->x), static_cast<double>(c2->y)},
                                     {static_cast<double>(to->x), static_cast<double>(to->y)});
    return 0;
  };
  FT_Outline_Decompose(&slot->outline, &funcs, &ctx);
}

// Thin parts of a glyph can fall between pixel centres and vanish; the extreme points of the outline are kept as
// pixels so the black box always spans the whole outline.
void KeepExtremes(const std::vector<std::vector<PointF>>& figs, std::vector<Span>& spans) {
  bool any = false;
  PointF top{}, bottom{}, left{}, right{};
  for (const auto& f : figs)
    for (const PointF& p : f) {
      // The first point seeds all four extremes, so no artificial starting value can win a
      // comparison.
      if (!any) top = bottom = left = right = p, any = true;
      if (p.y < top.y) top = p;
      if (p.y > bottom.y) bottom = p;
      if (p.x < left.x) left = p;
      if (p.x > right.x) right = p;
    }
  if (!any) return;
  // The rows and columns whose centres the outline reaches; a thin tip may have left them empty.
  const int rowTop = static_cast<int>(std::ceil(top.y - 0.5)), rowBottom = static_cast<int>(std::ceil(bottom.y - 0.5)) - 1;
  // Column c has its centre at c + 0.5, and the range includes both ends. With left 1.6 and right
  // 3.2 this gives ceil(1.1) = 2 and ceil(2.7) - 1 = 2, so only column 2 counts.
  const int colLeft = static_cast<int>(std::ceil(left.x - 0.5)), colRight = static_cast<int>(std::ceil(right.x - 0.5)) - 1;
  // An outline lying between two neighbouring centres reaches none: top 0.6 and bottom 1.4 give
  // rows 1 to 0. Leaving here also guarantees the ordered bounds that std::clamp requires below.
  if (rowBottom < rowTop || colRight < colLeft) return;
  int minY = INT32_MAX, maxY = INT32_MIN, minX = INT32_MAX, maxX = INT32_MIN;
  // x1 is exclusive, so the last filled column is x1 - 1. Without spans the limits keep their
  // starting values and all four tests below succeed.
  for (const Span& sp : spans) minY = std::min(minY, sp.y), maxY = std::max(maxY, sp.y), minX = std::min(minX, sp.x0), maxX = std::max(maxX, sp.x1 - 1);
  // The pixel holding an extreme point can lie just outside the range: left 1.6 floors to 1 while
  // the first column is 2, so it is pulled in.
  auto clampX = [&](double x) { return std::clamp(static_cast<int>(std::floor(x)), colLeft, colRight); };
  auto clampY = [&](double y) { return std::clamp(static_cast<int>(std::floor(y)), rowTop, rowBottom); };
  bool added = false;
  if (spans.empty() || minY > rowTop) spans.push_back({rowTop, clampX(top.x), clampX(top.x) + 1}), added = true;
  if (spans.empty() || maxY < rowBottom) spans.push_back({rowBottom, clampX(bottom.x), clampX(bottom.x) + 1}), added = true;
  if (spans.empty() || minX > colLeft) spans.push_back({clampY(left.y), colLeft, colLeft + 1}), added = true;
  if (spans.empty() || maxX < colRight) spans.push_back({clampY(right.y), colRight, colRight + 1}), added = true;
  // Pixels were appended at the end; row order must be restored because RasterOf takes the top and
  // bottom of the box from the first and last span.
  if (added)
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
}

// Expects an outline already in pixels with y downward. A glyph without ink, such as a space,
// keeps its advance and the default box.
GlyphRaster RasterOf(const OutlinePath& pixels, int advance, bool keepExtremes = false) {
  GlyphRaster g;
  g.advance = advance;
  const auto figs = pixels.Flatten(1);
  // The nonzero rule keeps overlapping contours of the same direction solid, where an even-odd
  // fill would punch holes.
  g.spans = FillPolygons(figs, FillRule::NonZero);
  if (keepExtremes) KeepExtremes(figs, g.spans);
  if (!g.spans.empty()) {
    int l = INT32_MAX, r = INT32_MIN;
    for (const Span& s : g.spans) l = std::min(l, s.x0), r = std::max(r, s.x1);
    // Right and bottom are exclusive, hence the + 1 on the last row. The rows need no scan because
    // the spans are ordered by y.
    g.box = CRect(l, g.spans.front().y, r, g.spans.back().y + 1);
  }
  return g;
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char above 127 may have, so it is
  // made unsigned first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Fontconfig answers with its nearest font, not necessarily the one asked for. The family really
// found is returned so that a caller who needs an exact font can check it. The outputs stay
// untouched when false is returned.
bool FindFaceFile(const std::string& family, bool bold, bool italic, std::string& path, int& index,
                  std::string& foundFamily) {
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    // Fontconfig keeps its configuration until told to let it go.
    std::atexit([] { FcFini(); });
  });
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Configured aliases and then defaults must be applied before FcFontMatch, which expects a
  // completed pattern.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    // The strings belong to the match pattern, so they are copied before it is destroyed.
    path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    foundFamily = FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch ? reinterpret_cast<const char*>(fam) : "";
  }
  FcPatternDestroy(match);
  return ok;
}

// ---------------------------------------------------------------------------------------------------------------
// Text faces

class TextFont : public FontInstance {
 public:
  // Derives the pixel scale and then the metrics from it. On failure the object is unusable and
  // ResolveFont drops it.
  bool Init(const LOGFONT& lf, std::string* error) {
    const std::string family = SubstituteFamily(lf.lfFaceName);
    const bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
    int index = 0;
    if (!FindFaceFile(family, bold, italic, m_facePath, index, m_family)) {
      if (error) *error = "no font found for \"" + std::string(lf.lfFaceName) + "\"";
      return false;
    }
    m_face = FaceStore::Get().Open(m_facePath, index, error);
    if (!m_face || !FT_IS_SCALABLE(m_face)) {
      if (error && m_face) *error = "font " + m_facePath + " has no outlines";
      return false;
    }
    const double upem = m_face->units_per_EM;
    // FreeType gives the descender as negative below the baseline, while the OS/2 value is
    // positive; negating makes the two interchangeable.
    double winAsc = m_face->ascender, winDesc = -m_face->descender;
    double avg = upem / 2;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2))) {
      // The Windows ascent and descent define the cell height there, so they take precedence
      // unless both are zero, which would also make the divisions below fail.
      if (os2->usWinAscent + os2->usWinDescent > 0) winAsc = os2->usWinAscent, winDesc = os2->usWinDescent;
      if (os2->xAvgCharWidth > 0) avg = os2->xAvgCharWidth;
    }
    double ppem;
    // A negative height is the em size, a positive one the whole cell, and zero means a cell of 16
    // pixels. With 1000 units per em and a cell of 900 + 300 units, height 24 gives 24 * 1000 /
    // 1200 = 20 pixels per em, the same as height -20.
    if (lf.lfHeight < 0) ppem = -lf.lfHeight;
    else if (lf.lfHeight > 0) ppem = lf.lfHeight * upem / (winAsc + winDesc);
    else ppem = 16 * upem / (winAsc + winDesc);
    m_scale = ppem / upem;
    // The requested average width is compared with the natural one in whole pixels: 12 asked
    // against 8 natural stretches by 1.5. The lower bound of 1 prevents a division by zero at tiny
    // sizes.
    m_stretch = lf.lfWidth > 0 ? lf.lfWidth / std::max(1.0, std::round(avg * m_scale)) : 1.0;
    TEXTMETRIC& tm = m_metrics;
    tm.tmAscent = static_cast<LONG>(std::lround(winAsc * m_scale));
    tm.tmDescent = static_cast<LONG>(std::lround(winDesc * m_scale));
    // Summed from the rounded parts so that ascent plus descent equals the height exactly, even if
    // that differs by a pixel from the height requested.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(ppem)));
    // The descender is negative here, so subtracting it adds its depth; what remains of the line
    // height is the gap between lines.
    const double lineGap = m_face->height - (m_face->ascender - m_face->descender);
    tm.tmExternalLeading = std::max<LONG>(0, static_cast<LONG>(std::lround(lineGap * m_scale)));
    tm.tmAveCharWidth = static_cast<LONG>(std::lround(avg * m_scale * m_stretch));
    tm.tmMaxCharWidth = static_cast<LONG>(std::lround(m_face->max_advance_width * m_scale * m_stretch));
    tm.tmWeight = bold ? FW_BOLD : FW_NORMAL;
    tm.tmItalic = italic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    tm.tmCharSet = lf.lfCharSet;
    // In Windows text metrics the low pitch bit is set for variable width, despite its name there,
    // so a fixed-width face gets 0.
    tm.tmPitchAndFamily = FT_IS_FIXED_WIDTH(m_face) ? 0 : 1;
    // Negated into pixels below the baseline. At least 1 keeps the line off the baseline, and the
    // same minimum below keeps it visible in small fonts.
    m_underlinePos = std::max(1, static_cast<int>(std::lround(-m_face->underline_position * m_scale)));
    m_underlineThickness = std::max(1, static_cast<int>(std::lround(m_face->underline_thickness * m_scale)));
    return true;
  }
  // FreeType returns index 0 for a character the font does not have.
  bool HasGlyph(BYTE code) const override { return FT_Get_Char_Index(m_face, Cp1252ToCodePoint(code)) != 0; }

 protected:
  GlyphRaster Render(BYTE code) override {
    const FT_UInt gi = FT_Get_Char_Index(m_face, Cp1252ToCodePoint(code));
    // Loading without scaling means no size is ever set on the shared face, so fonts of different
    // sizes cannot disturb each other.
    if (FT_Load_Glyph(m_face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return {};
    OutlinePath p;
    DecomposeSlot(m_face->glyph, p);
    const double kx = m_scale * m_stretch;
    // The negative factor turns FreeType's upward y into downward pixel rows, with the baseline at
    // 0.
    p.Transform(kx, 0, 0, -m_scale, 0, 0);
    // Read while the slot still holds this glyph. An advance of 500 units at 20 pixels per
    // 1000-unit em becomes 10 pixels.
    return RasterOf(p, static_cast<int>(std::lround(m_face->glyph->advance.x * kx)));
  }

 private:
  FT_Face m_face = nullptr;
  double m_scale = 1, m_stretch = 1;
};

// ---------------------------------------------------------------------------------------------------------------
// The music font

class MusicFont : public FontInstance {
 public:
  // Weight, slant, underline and character set of the request are not consulted; only height and
  // width shape this font.
  bool Init(const LOGFONT& lf, std::string* error) {
    if (music::EmmentalerPath().empty()) {
      if (error) *error = "the music font needs Emmentaler (Debian package lilypond-fonts)";
      return false;
    }
    m_music = true;
    m_family = music::kFaceName;
    m_facePath = music::EmmentalerPath();
    // The cell is exactly one em high, so a positive (cell) height and a negative (em) height agree.
    m_em = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? lf.lfHeight : 16;
    const double avg = m_em / 2;
    m_stretch = lf.lfWidth > 0 ? lf.lfWidth / std::max(1.0, std::round(avg)) : 1.0;
    TEXTMETRIC& tm = m_metrics;
    tm.tmAscent = static_cast<LONG>(std::lround(m_em * music::kAscent));
    tm.tmDescent = static_cast<LONG>(std::lround(m_em * music::kDescent));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmAveCharWidth = static_cast<LONG>(std::lround(avg * m_stretch));
    tm.tmMaxCharWidth = static_cast<LONG>(std::lround(m_em * m_stretch));
    tm.tmWeight = FW_NORMAL;
    tm.tmCharSet = SYMBOL_CHARSET;
    tm.tmFirstChar = 33;
    tm.tmLastChar = 183;
    return true;
  }
  bool HasGlyph(BYTE code) const override { return music::IsMapped(code); }

 protected:
  GlyphRaster Render(BYTE code) override {
    OutlinePath p;
    double advance = 0;
    if (!music::BuildGlyph(code, p, advance)) return {};
    // BuildGlyph delivers staff spaces, so one factor sizes both the outline and the advance.
    const double space = m_em / music::kEmInSpaces;  // pixels per staff space
    p.Transform(space * m_stretch, 0, 0, -space, 0, 0);
    // Extremes are kept for this font only, so that thin strokes of symbols still count in the
    // black box.
    GlyphRaster g = RasterOf(p, static_cast<int>(std::lround(advance * space * m_stretch)), true);
    // The pen moves at least past the ink, whole pixels included, so a glyph never runs into the next one.
    if (!g.box.IsRectEmpty()) g.advance = std::max<int>(g.advance, g.box.right);
    return g;
  }

 private:
  double m_em = 16, m_stretch = 1;
};

struct FontCache {
  std::map<std::string, std::shared_ptr<FontInstance>> fonts;
};
FontCache& Cache() {
  static FontCache cache;
  return cache;
}

}  // namespace

// Rasterizes a code at its first use and keeps the result, empty ones from a failed Render
// included, so a failure is not retried. The reference is to a heap object owned by the font and
// must not outlive it.
const GlyphRaster& FontInstance::Glyph(BYTE code) {
  auto& slot = m_glyphs[code];
  if (!slot) slot = std::make_unique<GlyphRaster>(Render(code));
  return *slot;
}

// Matches without regard to case; a name not in the table is returned as given, for Fontconfig to
// resolve.
std::string SubstituteFamily(const std::string& face) {
  static const std::map<std::string, std::string> kSubst = {
      {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
      {"arial", "Liberation Sans"},            {"helvetica", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"},    {"ms shell dlg", "Liberation Sans"},
      {"courier new", "Liberation Mono"},      {"courier", "Liberation Mono"},
      {"", "Liberation Sans"}};
  auto it = kSubst.find(Lower(face));
  return it != kSubst.end() ? it->second : face;
}

// Only 0x80 to 0x9F differ from Unicode's first 256 code points. Byte 0x93 picks entry 19, U+201C,
// while 0xE9 stays U+00E9. Codes without a character, such as 0x81, map to themselves.
char32_t Cp1252ToCodePoint(BYTE b) {
  static const char16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return (b >= 0x80 && b < 0xA0) ? k80[b - 0x80] : b;
}

std::shared_ptr<FontInstance> ResolveFont(const LOGFONT& lf, std::string* error) {
  // Not cleared, so LogFontToBytes has to fill the whole array for equal records to give equal
  // keys.
  BYTE key[logfont_layout::kSize];
  LOGFONT norm = lf;
  norm.lfFaceName[LF_FACESIZE - 1] = 0;
  const std::size_t n = std::strlen(norm.lfFaceName);
  // Clears leftovers behind the name; otherwise two records with the same visible name could miss
  // each other in the cache.
  std::memset(norm.lfFaceName + n, 0, LF_FACESIZE - n);
  LogFontToBytes(norm, key);
  // The length is given explicitly because the record contains zero bytes that would end a C
  // string.
  const std::string k(reinterpret_cast<const char*>(key), sizeof key);
  auto& fonts = Cache().fonts;
  if (auto it = fonts.find(k); it != fonts.end()) return it->second;
  std::shared_ptr<FontInstance> inst;
  if (Lower(norm.lfFaceName) == Lower(music::kFaceName)) {
    auto m = std::make_shared<MusicFont>();
    // Failures are not cached, so each call reports its error again and succeeds once the font
    // becomes available.
    if (!m->Init(norm, error)) return nullptr;
    inst = m;
  } else {
    auto t = std::make_shared<TextFont>();
    if (!t->Init(norm, error)) return nullptr;
    inst = t;
  }
  fonts[k] = inst;
  return inst;
}

// Fonts still held by a caller survive through their shared pointers, and the faces in FaceStore
// stay open.
void ResetFontCacheForTests() { Cache().fonts.clear(); }

// ---------------------------------------------------------------------------------------------------------------
// Emmentaler

namespace music {

// The search runs once per process, so later changes to the environment or installed fonts have no
// effect. An empty result means not found.
const std::string& EmmentalerPath() {
  static const std::string path = [] {
    if (const char* env = std::getenv("KELVO_EMMENTALER"); env && *env) return std::string(env);
    std::string file, fam;
    int index = 0;
    // The family must be checked because Fontconfig would otherwise pass off some other font as
    // Emmentaler.
    if (FindFaceFile("Emmentaler-20", false, false, file, index, fam) && Lower(fam).find("emmentaler") == 0)
      return file;
    glob_t g;
    std::string found;
    // glob returns its matches sorted, so with several installed directories the last in text
    // order is used.
    if (glob("/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
      found = g.gl_pathv[g.gl_pathc - 1];
    globfree(&g);
    return found;
  }();
  return path;
}

bool LoadEmmentalerGlyph(const std::string& name, OutlinePath& out, std::string* error) {
  if (EmmentalerPath().empty()) {
    if (error) *error = "Emmentaler font not found";
    return false;
  }
  FT_Face face = FaceStore::Get().Open(EmmentalerPath(), 0, error);
  if (!face) return false;
  // Looked up by glyph name instead of character code; index 0 means the name is unknown.
  const FT_UInt gi = FT_Get_Name_Index(face, name.c_str());
  if (gi == 0 || FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) {
    if (error) *error = "Emmentaler has no glyph " + name;
    return false;
  }
  OutlinePath p;
  DecomposeSlot(face->glyph, p);
  // Emmentaler's em is its stave height of four spaces.
  const double perSpace = face->units_per_EM / 4.0;
  // With 1000 units per em a space is 250 units, so a shape 500 units high becomes 2 high. The y
  // axis still points up, and MusicFont::Render flips it.
  p.Scale(1 / perSpace, 1 / perSpace);
  // Assigned only after everything has succeeded, so a failed call leaves the caller's path alone.
  out = std::move(p);
  return true;
}

}  // namespace music

}  // namespace platform::gdi
