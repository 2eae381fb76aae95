#include "platform/gdi/music_font.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string_view>

namespace platform::gdi::music {

namespace {

// Recipes: "g:NAME" one Emmentaler glyph; "paren:NAME" the glyph between round brackets; "trill:NAME" the trill
// sign with a small accidental above; "tremolo:N" N slanted strokes; "mmrest" the multi-measure rest bar; "percent"
// the repeat-last-measure sign; "finger:N" a ringed number. Every glyph keeps Emmentaler's proportions and origin;
// only the small (cue and grace) symbols and the ornaments, which the notation draws smaller than a note's
// signs, are made at a fixed smaller size. The rests of a double whole, whole and half note are the forms with
// their lines, as the notation draws them.
constexpr double kSmall = 0.5, kOrnament = 0.75;
// clang-format off
constexpr SymbolGlyph kSymbols[128] = {
    {0, 48, 43, 52, "g:zero"}, {1, 49, 28, 53, "g:one"}, {2, 50, 40, 53, "g:two"}, {3, 51, 37, 53, "g:three"},
    {4, 52, 39, 53, "g:four"}, {5, 53, 36, 57, "g:five"}, {6, 54, 41, 53, "g:six"}, {7, 55, 36, 55, "g:seven"},
    {8, 56, 41, 53, "g:eight"}, {9, 57, 40, 53, "g:nine"}, {10, 69, 57, 38, "g:noteheads.sM1"},
    {11, 68, 43, 27, "g:noteheads.s0"}, {12, 79, 34, 29, "g:noteheads.s1"}, {13, 77, 30, 27, "g:noteheads.s2"},
    {14, 70, 33, 82, "g:flags.u3"}, {15, 71, 32, 85, "g:flags.u4"}, {16, 72, 32, 101, "g:flags.u5"},
    {17, 73, 31, 107, "g:flags.u6"}, {18, 74, 33, 128, "g:flags.u7"}, {19, 84, 32, 72, "g:flags.d3"},
    {20, 85, 32, 91, "g:flags.d4"}, {21, 86, 32, 107, "g:flags.d5"}, {22, 87, 32, 119, "g:flags.d6"},
    {23, 88, 32, 137, "g:flags.d7"}, {24, 111, 62, 172, "g:clefs.G"}, {25, 112, 75, 83, "g:clefs.F"},
    {26, 113, 69, 102, "g:clefs.C"}, {27, 108, 41, 113, "g:clefs.G_change"}, {28, 109, 55, 62, "g:clefs.F_change"},
    {29, 110, 45, 67, "g:clefs.C_change"}, {30, 67, 12, 41, "g:scripts.arpeggio"},
    {31, 114, 27, 70, "g:accidentals.sharp"}, {32, 160, 54, 74, "paren:accidentals.sharp"},
    {33, 115, 35, 35, "g:accidentals.doublesharp"}, {34, 161, 62, 43, "paren:accidentals.doublesharp"},
    {35, 116, 23, 62, "g:accidentals.flat"}, {36, 162, 54, 66, "paren:accidentals.flat"},
    {37, 117, 42, 62, "g:accidentals.flatflat"}, {38, 163, 68, 66, "paren:accidentals.flatflat"},
    {39, 118, 19, 72, "g:accidentals.natural"}, {40, 164, 53, 73, "paren:accidentals.natural"},
    {41, 106, 47, 57, "g:timesig.C44"}, {42, 107, 47, 93, "g:timesig.C22"}, {43, 98, 45, 45, "g:rests.M1o"},
    {44, 97, 73, 17, "g:rests.0o"}, {45, 99, 73, 17, "g:rests.1o"}, {46, 100, 25, 74, "g:rests.2"},
    {47, 101, 31, 55, "g:rests.3"}, {48, 102, 36, 63, "g:rests.4"}, {49, 103, 41, 78, "g:rests.5"},
    {50, 104, 42, 93, "g:rests.6"}, {51, 105, 47, 108, "g:rests.7"}, {52, 66, 12, 12, "g:dots.dot"},
    {53, 80, 37, 5, "g:scripts.tenuto"}, {54, 81, 36, 31, "g:scripts.umarcato"}, {55, 82, 36, 31, "g:scripts.dmarcato"},
    {56, 83, 44, 29, "g:scripts.sforzato"}, {57, 119, 45, 19, "g:scripts.prall", kOrnament},
    {58, 120, 45, 31, "g:scripts.mordent"}, {59, 147, 82, 31, "g:scripts.prallprall"},
    {60, 148, 57, 31, "g:scripts.prallmordent", kOrnament}, {61, 149, 31, 31, "g:scripts.stopped"},
    {62, 150, 55, 31, "g:scripts.upprall", kOrnament}, {63, 151, 53, 38, "g:scripts.downprall", kOrnament},
    {64, 152, 35, 43, "g:scripts.thumb"}, {65, 153, 55, 43, "g:scripts.upmordent", kOrnament},
    {66, 154, 75, 43, "g:scripts.downmordent"}, {67, 126, 49, 65, "g:scripts.segno"},
    {68, 124, 47, 27, "g:scripts.ufermata", kOrnament}, {69, 122, 48, 27, "g:scripts.dfermata", kOrnament},
    {70, 155, 41, 33, "g:scripts.trill", kOrnament}, {71, 156, 41, 63, "trill:accidentals.sharp", kOrnament},
    {72, 157, 41, 63, "trill:accidentals.flat", kOrnament}, {73, 158, 41, 63, "trill:accidentals.natural", kOrnament},
    {74, 143, 33, 25, "tremolo:1"}, {75, 144, 33, 37, "tremolo:2"}, {76, 145, 33, 53, "tremolo:3"},
    {77, 146, 33, 67, "tremolo:4"}, {78, 38, 21, 25, "g:zero", kSmall}, {79, 39, 13, 25, "g:one", kSmall},
    {80, 40, 21, 25, "g:two", kSmall}, {81, 41, 20, 25, "g:three", kSmall}, {82, 42, 19, 25, "g:four", kSmall},
    {83, 43, 21, 26, "g:five", kSmall}, {84, 44, 19, 25, "g:six", kSmall}, {85, 45, 20, 25, "g:seven", kSmall},
    {86, 46, 21, 25, "g:eight", kSmall}, {87, 47, 20, 25, "g:nine", kSmall}, {88, 91, 15, 13, "g:noteheads.s2", kSmall},
    {89, 58, 29, 43, "g:flags.u3", kSmall}, {90, 59, 31, 35, "g:flags.d3", kSmall}, {91, 123, 153, 19, "mmrest"},
    {92, 36, 28, 21, "g:brackettips.up", kSmall}, {93, 37, 28, 21, "g:brackettips.down", kSmall},
    {94, 94, 20, 9, "g:scripts.trill_element", kSmall}, {95, 165, 13, 36, "g:accidentals.sharp", kSmall},
    {96, 166, 17, 18, "g:accidentals.doublesharp", kSmall}, {97, 167, 12, 31, "g:accidentals.flat", kSmall},
    {98, 168, 21, 31, "g:accidentals.flatflat", kSmall}, {99, 169, 9, 36, "g:accidentals.natural", kSmall},
    {100, 170, 28, 35, "paren:accidentals.sharp", kSmall}, {101, 171, 25, 18, "paren:accidentals.doublesharp", kSmall},
    {102, 172, 27, 31, "paren:accidentals.flat", kSmall}, {103, 173, 34, 31, "paren:accidentals.flatflat", kSmall},
    {104, 174, 27, 36, "paren:accidentals.natural", kSmall}, {105, 129, 66, 66, "finger:1"},
    {106, 130, 66, 66, "finger:2"}, {107, 131, 66, 66, "finger:3"}, {108, 132, 66, 66, "finger:4"},
    {109, 133, 66, 66, "finger:5"}, {110, 134, 66, 66, "finger:6"}, {111, 135, 66, 66, "finger:7"},
    {112, 136, 66, 66, "finger:8"}, {113, 137, 66, 66, "finger:9"}, {114, 138, 66, 66, "finger:10"},
    {115, 75, 91, 52, "g:pedal.Ped"}, {116, 89, 42, 40, "g:pedal.*"}, {117, 125, 60, 59, "g:scripts.coda"},
    {118, 139, 69, 59, "percent"}, {119, 179, 20, 53, "g:clefs.percussion"}, {120, 121, 47, 27, "g:scripts.turn"},
    {121, 177, 42, 42, "g:scripts.downbow"}, {122, 178, 42, 42, "g:scripts.upbow"},
    {123, 33, 16, 28, "g:scripts.rcomma"}, {124, 180, 16, 43, "g:flags.u4", kSmall},
    {125, 181, 16, 46, "g:flags.d4", kSmall}, {126, 182, 16, 43, "g:flags.u5", kSmall},
    {127, 183, 16, 46, "g:flags.d5", kSmall},
};
// clang-format on

// Codes outside the symbol table that the metronome mark draws: whole, half and quarter notes with their stems.
// They keep Emmentaler's own proportions.
struct ExtraGlyph {
  BYTE code;
  const char* recipe;
};
constexpr ExtraGlyph kExtras[] = {{62, "stem:noteheads.s2"}, {64, "stem:noteheads.s1"}};

// Side bearing of every glyph, in staff spaces.
constexpr double kBearing = 0.08;

const char* const kDigitNames[10] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

struct Box {
  double l = 0, b = 0, r = 0, t = 0;
  double W() const { return r - l; }
  double H() const { return t - b; }
};

bool BoundsOf(const OutlinePath& p, Box& box) { return p.Bounds(box.l, box.b, box.r, box.t); }

// Loads a glyph at its own origin moved by (dx, 0) and scaled by scale about its origin; returns its ink box.
bool Place(const std::string& name, double dx, OutlinePath& into, Box& box, std::string* error, double scale = 1) {
  OutlinePath g;
  if (!LoadEmmentalerGlyph(name, g, error)) return false;
  g.Scale(scale, scale);
  Box b;
  if (!BoundsOf(g, b)) {
    if (error) *error = "Emmentaler glyph " + name + " is empty";
    return false;
  }
  g.Translate(dx, 0);
  box = {b.l + dx, b.b, b.r + dx, b.t};
  into.Append(g);
  return true;
}

// Builds a recipe at Emmentaler's own size, in staff spaces about the glyph's own origin.
bool Compose(std::string_view recipe, OutlinePath& out, std::string* error) {
  const auto colon = recipe.find(':');
  const std::string kind(recipe.substr(0, colon));
  const std::string arg(colon == std::string_view::npos ? "" : recipe.substr(colon + 1));
  Box b;
  if (kind == "g") return Place(arg, 0, out, b, error);
  if (kind == "paren") {
    // The brackets stand a little away from the sign's ink, centred on it.
    OutlinePath mid;
    Box m, lp, rp;
    if (!Place(arg, 0, mid, m, error)) return false;
    OutlinePath left, right;
    if (!Place("accidentals.leftparen", 0, left, lp, error) || !Place("accidentals.rightparen", 0, right, rp, error))
      return false;
    const double gap = 0.1;
    const double cy = (m.b + m.t) / 2;
    left.Translate(m.l - gap - lp.r, cy - (lp.b + lp.t) / 2);
    right.Translate(m.r + gap - rp.l, cy - (rp.b + rp.t) / 2);
    out.Append(left);
    out.Append(mid);
    out.Append(right);
    return true;
  }
  if (kind == "trill") {
    Box t, a;
    if (!Place("scripts.trill", 0, out, t, error)) return false;
    OutlinePath acc;
    if (!Place(arg, 0, acc, a, error, 0.5)) return false;
    acc.Translate((t.l + t.r) / 2 - (a.l + a.r) / 2, t.t + 0.2 - a.b);
    out.Append(acc);
    return true;
  }
  if (kind == "tremolo") {
    const int n = std::atoi(arg.c_str());
    for (int i = 0; i < n; ++i) {
      const double y = i * 0.7;
      out.AddPolygon({{0, y}, {1.2, y + 0.35}, {1.2, y + 0.75}, {0, y + 0.4}});
    }
    return n > 0;
  }
  if (kind == "mmrest") {
    // A thick bar on the middle line between two short strokes, as long as the notation lays it out.
    out.AddRect(0.12, -0.25, 6.0, 0.25);
    out.AddRect(0, -0.38, 0.12, 0.38);
    out.AddRect(6.0, -0.38, 6.12, 0.38);
    return true;
  }
  if (kind == "percent") {
    out.AddPolygon({{0, 0}, {0.35, 0}, {1.55, 2}, {1.2, 2}});
    out.AddEllipse(0.25, 1.65, 0.2, 0.2);
    out.AddEllipse(1.3, 0.35, 0.2, 0.2);
    return true;
  }
  if (kind == "finger") {
    const int n = std::atoi(arg.c_str());
    if (n < 1 || n > 10) return false;
    out.AddRing(0, 0, 1, 1, 0.13);
    OutlinePath digits;
    Box d1, d2;
    if (n < 10) {
      if (!Place(kDigitNames[n], 0, digits, d1, error)) return false;
    } else {
      if (!Place("one", 0, digits, d1, error) || !Place("zero", d1.r + 0.05, digits, d2, error)) return false;
    }
    // The number is set in the ring at one size for all, its height inside the ring.
    Box all;
    BoundsOf(digits, all);
    const double k = 1.0 / 2.0;
    digits.Translate(-(all.l + all.r) / 2, -(all.b + all.t) / 2);
    digits.Scale(k, k);
    out.Append(digits);
    return true;
  }
  if (kind == "stem") {
    Box h;
    if (!Place(arg, 0, out, h, error)) return false;
    out.AddRect(h.r - 0.13, (h.b + h.t) / 2 + 0.1, h.r, (h.b + h.t) / 2 + 3.5);
    return true;
  }
  if (error) *error = "unknown glyph recipe " + std::string(recipe);
  return false;
}

struct MapEntry {
  const char* recipe = nullptr;
  double size = 1;
};

const std::array<MapEntry, 256>& Map() {
  static const std::array<MapEntry, 256> map = [] {
    std::array<MapEntry, 256> m{};
    for (const SymbolGlyph& s : kSymbols) m[s.code] = {s.recipe, s.size};
    for (const ExtraGlyph& e : kExtras) m[e.code] = {e.recipe, 1};
    return m;
  }();
  return map;
}

}  // namespace

std::span<const SymbolGlyph> SymbolGlyphs() { return kSymbols; }

bool IsMapped(BYTE code) { return Map()[code].recipe != nullptr; }

bool BuildGlyph(BYTE code, OutlinePath& out, double& advance, std::string* error) {
  const MapEntry& e = Map()[code];
  if (!e.recipe) {
    if (error) *error = "Morvell has no glyph at code " + std::to_string(code);
    return false;
  }
  OutlinePath raw;
  if (!Compose(e.recipe, raw, error)) return false;
  Box b;
  if (!BoundsOf(raw, b)) {
    if (error) *error = "glyph recipe " + std::string(e.recipe) + " drew nothing";
    return false;
  }
  // One uniform scale about the glyph's own origin; the pen moves past the ink and two bearings, the room a glyph
  // placed by its left edge had on both sides.
  raw.Scale(e.size, e.size);
  out = std::move(raw);
  advance = std::max(b.r * e.size, 0.0) + 2 * kBearing;
  return true;
}

}  // namespace platform::gdi::music
