// Scores built from pages engraved by LilyPond (tests/fixtures/pages): staves, systems and barlines come from the
// page analysis, the clefs and signatures of the source are added by the score model's editing calls where the
// engraving shows them; the score is saved as KVX, loaded again and drawn at 100 %, and the drawing is laid over
// the engraved page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

// The page image helpers come before the score model, whose page-size global hides the name of the page
// analysis' PageImageInfo type.
#include "tests/tools/page_image.h"

#include "notation/column_tables.h"
#include "notation/notation_services.h"
#include "notation/score_operations.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_state.h"
#include "pageinput/page_to_score.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/text_observer.h"
#include "score/marks.h"
#include "score/multi_line_text.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_ref.h"
#include "tests/score/score_fixture.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

namespace {

std::string PagePath(const std::string& name) { return std::string(KELVO_PAGE_FIXTURES) + "/" + name; }

// A sign at the start of a stave or after a barline, as the source has it.
struct Sign {
  int type;     // REC_CLEF, REC_KYSG or REC_TMSG
  int a, b, c;  // clef kind; key before, naturals, kind, count in b..; time numerator, denominator
  int d = 0;
  int runs = 1;  // ink runs the engraving shows for it, left to right
};

// A clef change inside a measure: the measure after barline `bar`, with `after` ink runs (notes) between the clef
// and the measure's closing barline.
struct ClefChange {
  Sign sign;
  int bar, after;
};

struct StaveSigns {
  std::vector<Sign> start;  // in engraved order: clef, key, time
  int changeAfterBar = -1;  // barline (from 1 after the start barline) after which `change` stands
  std::vector<Sign> change;
  std::vector<ClefChange> clefs = {};
};

// A chord column or rest of the source: duration code and dots, its steps from the top (none for a rest), its
// accidentals (note byte 12, in step order), stem direction (0x08 up, 0x04 down), and its beam group: columns of
// one measure with the same nonzero group are beamed together.
struct Column {
  int code, dots;
  std::vector<int> steps;
  int stem = 0, group = 0;
  std::vector<int> accidentals = {};
  int tuplet = 0;  // columns of one measure with the same nonzero number are a tuplet of it to 2
  bool grace = false;
};
// The columns of each measure of a stave, measure by measure.
using StaveNotes = std::vector<std::vector<Column>>;

// The treble staff position of a pitch: octave (4 is the octave of middle C) and degree (0 = C); the middle line
// (B4) is step 132, one step a line or a space.
constexpr int Treble(int octave, int degree) { return 132 + octave * 7 + degree - (4 * 7 + 6); }

struct EngravedScore {
  const char* page;
  const char* title;
  const char* composer;
  const char* render;                  // the committed drawing beside LilyPond's page
  std::vector<int> systems;            // staves of each system
  std::vector<StaveSigns> staves;      // per stave of a system, the same in every system
  std::vector<StaveNotes> notes = {};  // per system, its first stave's notes
  // Trills (kind 0) and hairpins (1 opening, 2 closing): system, measure, from and to column of the measure.
  std::vector<std::array<int, 5>> spanners = {};
  // Ties and slurs: system, measure, from and to column of the measure, side (1 below, -1 above).
  std::vector<std::array<int, 5>> ties = {}, slurs = {};
  // Lyrics: system, measure, column, and the column's lyric (verse lines, marker and kind first).
  struct Lyric {
    int system, measure, column;
    std::string text;
  };
  std::vector<Lyric> lyrics = {};
};

// A tie or slur entered: its system, the device columns of its first and last column's heads, the heads' extreme
// row on its side, and its side.
struct PlacedCurve {
  int system, left, right, y;
  bool below;
};

// A syllable entered: its system, verse, the text drawn (with its blank), and its column's device columns.
struct PlacedSyllable {
  int system, verse;
  std::string text;
  int left, right;
  bool hyphenAfter;
};

// A trill or hairpin entered: its system, kind and device box.
struct PlacedSpanner {
  int system, kind;
  RECT box;
};

// A column entered where its head checks will look: its system, device columns of its box, its steps, and for
// the first member of a beam group the next member's box centre and the level count the source shows.
struct PlacedColumn {
  int system, left, right;
  std::vector<int> steps;
  int nextCentre = -1, levels = 0;
  bool grace = false;
  bool flagged = false;
  int top = 0, bottom = 0;  // a stem's free end; a rest's engraved ink rows, page coordinates
  bool up = false;
};

// A tuplet entered: its system, the device columns from its first head to its last, and the number it shows.
struct PlacedTuplet {
  int system, left, right;
  std::string text;
  bool below = false;
};

// A sign laid out where the engraving shows it: its stave x, and the engraved ink columns [first, last].
struct Placed {
  Sign sign;
  int x, stave, system, first, last;
};

class EngravedRenderTest : public score_test::ScoreTest, public ::testing::WithParamInterface<EngravedScore> {
 protected:
  void TearDown() override {
    ReleasePageBuffers();
    ResetPageStateForTests();
    SetScoreLayoutServices(nullptr);
    ScoreTest::TearDown();
  }

  // The engraving's ink columns in a stave band, outside its lines: runs of columns with ink, from x0 on.
  std::vector<std::pair<int, int>> InkRuns(const kelvo::pages::Page& page, const CShortRect& stave, int x0, int x1) {
    std::vector<bool> line(static_cast<std::size_t>(page.height), false);
    const int space = (stave.bottom - stave.top) / 4;
    for (int k = 0; k < 5; ++k)
      for (int y = stave.top + k * space - 2; y <= stave.top + k * space + 3; ++y)
        if (y >= 0 && y < page.height) line[static_cast<std::size_t>(y)] = true;
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int x = x0; x <= x1; ++x) {
      bool ink = false;
      for (int y = stave.top - 2 * space; y < stave.bottom + 2 * space && !ink; ++y)
        if (y >= 0 && y < page.height && !line[static_cast<std::size_t>(y)] && x < page.width) ink = page.At(x, y);
      if (ink && start < 0) start = x;
      if (!ink && start >= 0) {
        runs.push_back({start, x - 1});
        start = -1;
      }
    }
    return runs;
  }

  // Adds a sign at a stave x and lays it out there. A time signature goes into every stave of the system with
  // the first stave's call; the later staves lay theirs out at their own x.
  void InsertSign(const Sign& s, int x, int stave) {
    const CShortRect* rect = GetStaveRect(score, 0);
    const POINT at{rect->left + x, (rect->top + rect->bottom) / 2};
    if (s.type == REC_CLEF)
      InsertClefAt(score, at, s.a);
    else if (s.type == REC_KYSG)
      InsertKeySignatureRecord(score, x, s.c, s.d);
    else if (stave == 0)
      InsertTimeSignature(score, at, s.a, s.b);
  }
  BYTE* Rec(int off) { return RowStave(score, 0) + stv::kRecords + off; }
  std::vector<int> All(const char* tag) {
    std::vector<int> out;
    BYTE* st = RowStave(score, 0);
    for (int off = 0; off <= RdW(st, stv::kLastRecord) && Rec(off)[rec::kSize]; off += Rec(off)[rec::kSize])
      if (IsTag(Rec(off), tag)) out.push_back(off);
    return out;
  }
  int StemOf(int column) {
    BYTE* st = RowStave(score, 0);
    for (int off = column; off <= RdW(st, stv::kLastRecord) && Rec(off)[rec::kSize]; off += Rec(off)[rec::kSize])
      if (IsTag(Rec(off), "stem")) return off;
    return -1;
  }
  // The column whose box holds the stave x (its stem found again after every insertion).
  int ColumnAt(int x) {
    std::vector<int> all = All("vrte"), grace = All("grcn");
    all.insert(all.end(), grace.begin(), grace.end());
    for (int c : all)
      if ((RdS(Rec(c), rec::kBox) - 2 <= x && x <= RdS(Rec(c), rec::kBox + 4) + 2) ||
          std::abs(RdS(Rec(c), rec::kBox) + RdS(Rec(c), rec::kHalfWidth) - x) <= 30)
        return c;
    return -1;
  }
  // Enters the columns at stave xs by note entry and joins the beam groups; beam value = the duration code, as
  // the score model stores it (level count = value - 3). An unbeamed note shorter than a quarter is flagged, as
  // the converter's beam pass and recognition mark it. A rest takes the box of its engraved ink (restRows, stave
  // rows), as recognition enters it: the layout keeps a rest's top where it was put.
  void EnterColumns(CKVXScore& obj, const std::vector<Column>& cols, const std::vector<int>& xs,
                    const std::vector<std::pair<int, int>>& restRows) {
    const CShortRect rect = *GetStaveRect(score, 0);
    const int h = rect.bottom - rect.top;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const Column& c = cols[i];
      const bool beamed = c.group != 0;
      const bool prev = i > 0 && cols[i - 1].group == c.group && beamed;
      const bool next = i + 1 < cols.size() && cols[i + 1].group == c.group && beamed;
      const int per = c.code - 4;  // beams on each side
      const int counts = beamed ? (next ? per << 4 : 0) | (prev ? per : 0) : 0;
      const int first = c.steps.empty() ? 0 : c.steps[0];
      const std::pair<int, int> ink = i < restRows.size() ? restRows[i] : std::pair{0, 0};
      const bool restInk = !first && ink.second > ink.first;
      const int y = first ? StepY(first, h, 4) : restInk ? (ink.first + ink.second) / 2 : h / 2;
      const int flagged = !beamed && first && c.code > 4 ? 0x01 : 0;
      StaveAddNote(score, POINT{rect.left + xs[i], rect.top + y}, c.code, c.dots,
                   c.stem | (beamed ? 0x02 : 0) | flagged, first != 0, counts, -1);
      if (restInk) {
        BYTE* rest = Rec(StemOf(ColumnAt(xs[i])));
        WrW(rest, rec::kBox + 2, ink.first);
        WrW(rest, rec::kBox + 6, ink.second);
      }
      for (std::size_t k = 1; k < c.steps.size(); ++k)
        StaveAddChordNote(score, POINT{rect.left + xs[i], rect.top + StepY(c.steps[k], h, 4)}, 0);
      // A grace note is a column of its own kind.
      if (c.grace) std::memcpy(Rec(ColumnAt(xs[i])), "grcn", 4);
      if (!c.accidentals.empty()) {
        // The heads of the column, up to the next column.
        const int col = ColumnAt(xs[i]);
        int end = 1 << 20;
        for (int v : All("vrte"))
          if (v > col) end = std::min(end, v);
        for (int note : All("not~"))
          for (std::size_t k = 0; k < c.steps.size(); ++k)
            if (note > col && note < end && Rec(note)[9] == c.steps[k])
              Rec(note)[12] = static_cast<BYTE>(c.accidentals[k]);
      }
    }
    for (std::size_t i = 0; i < cols.size();) {
      std::size_t j = i;
      while (j < cols.size() && cols[j].group == cols[i].group && cols[i].group) ++j;
      if (j - i >= 2) {
        const WORD id = obj.m_nNextGroupId++;
        for (std::size_t k = i; k < j; ++k) {
          const int stem = StemOf(ColumnAt(xs[k]));
          const int att = stem + Rec(stem)[rec::kSize];
          if (k > i && IsTag(Rec(att), "beam")) StaveRemoveBeamOrTuplet(score, 0, stem, att);
          if (k == i)
            SetBeamOrTupletFields(RowStave(score, 0), att, REC_BEAM, id, static_cast<int>(j - i), 0, cols[k].code);
          else
            StaveAddBeamOrTuplet(score, 0, StemOf(ColumnAt(xs[k])), REC_BEAT, id, static_cast<int>(j - i),
                                 static_cast<int>(k - i), cols[k].code);
        }
      }
      i = std::max(j, i + 1);
    }
    for (std::size_t i = 0; i < cols.size();) {
      std::size_t j = i;
      while (j < cols.size() && cols[j].tuplet == cols[i].tuplet && cols[i].tuplet) ++j;
      if (j - i >= 2) {
        const WORD id = obj.m_nNextGroupId++;
        int start = -1;
        for (std::size_t k = i; k < j; ++k) {
          const DWORD at = StaveAddBeamOrTuplet(score, 0, StemOf(ColumnAt(xs[k])), k == i ? REC_TUPL : REC_TUPT, id,
                                                static_cast<int>(j - i), static_cast<int>(k - i), 0);
          if (k == i && at != 0xffff) start = static_cast<int>(at);
        }
        if (start >= 0) {
          Rec(start)[24] = static_cast<BYTE>(cols[i].tuplet);
          Rec(start)[25] = 2;
          // The bracket on the beam side: below when the first stem points down, as the importer sets it.
          if (Rec(StemOf(ColumnAt(xs[i])))[18] & 0x04) Rec(start)[29] |= 0x80;
        }
      }
      i = std::max(j, i + 1);
    }
  }
  // A tie or slur entered in the measure: its first and last column's device columns and their heads' mean
  // extreme row on its side, for the check.
  void AddCurve(const std::array<int, 5>& t, bool slur, int sy, std::size_t m, const std::vector<int>& xs,
                const CShortRect& rect, std::vector<PlacedCurve>& out) {
    if (t[0] != sy || t[1] != static_cast<int>(m)) return;
    const bool below = t[4] > 0;
    const BYTE* a = Rec(StemOf(ColumnAt(xs[static_cast<std::size_t>(t[2])])));
    const BYTE* b = Rec(StemOf(ColumnAt(xs[static_cast<std::size_t>(t[3])])));
    const int edge = below ? rec::kBox + 6 : rec::kBox + 2;
    out.push_back({sy, rect.left + RdS(a, rec::kBox), rect.left + RdS(b, rec::kBox + 4),
                   rect.top + (RdS(a, edge) + RdS(b, edge)) / 2, below});
    (void)slur;
  }
  void LayOutSign(CKVXScore& obj, const Sign& s, int x) {
    const char* tag = s.type == REC_CLEF ? "clef" : s.type == REC_KYSG ? "kysg" : "tmsg";
    // The new record: the one of its kind nearest the engraved x.
    BYTE* st = RowStave(score, 0);
    int best = -1, distance = 300;
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize]) {
      BYTE* r = st + stv::kRecords + off;
      if (IsTag(r, tag) && std::abs(RdS(r, rec::kBox) - x) < distance) {
        best = off;
        distance = std::abs(RdS(r, rec::kBox) - x);
      }
    }
    if (best < 0) return;
    BYTE* r = st + stv::kRecords + best;
    if (s.type == REC_CLEF) obj.LayoutClef(best, x, 0);
    if (s.type == REC_KYSG) {
      r[18] = static_cast<BYTE>(s.a);
      r[19] = static_cast<BYTE>(s.b);
      obj.LayoutKeySignature(best, x, 0);
    }
    if (s.type == REC_TMSG) {
      r[18] = static_cast<BYTE>(s.a);
      r[19] = static_cast<BYTE>(s.b);
      obj.LayoutTimeSignature(best, x, 0);
    }
  }
};

TEST_P(EngravedRenderTest, DrawingLiesOverTheEngraving) {
  const EngravedScore& c = GetParam();
  std::vector<Placed> checks;
  std::vector<PlacedColumn> columns;
  std::vector<PlacedTuplet> tuplets;
  std::vector<PlacedSpanner> spanners;
  std::vector<PlacedCurve> curves;
  std::vector<PlacedSyllable> syllables;
  std::vector<std::array<int, 3>> melismas;  // system, verse, device x of a continuation column's centre
  RegisterNotationServices();
  kelvo::testing::AnswerAllUiAgent agent(IDOK);
  const kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath(c.page));
  *reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat) = ST_PAGE{
      1, 1, 1, 3, static_cast<SHORT>(page.dpi), 3, static_cast<SHORT>(page.width), static_cast<SHORT>(page.height),
      0, 0, 0, 0};
  GetStaffTypeTable(score)->wCount = 0;
  StartCursor(score, 0);
  ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
  ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
  ASSERT_EQ(kelvo::pages::AnalyzePage(page), 1);
  ASSERT_EQ(StavesToScore(ws, score, g_pStaveGeom), 1u);
  ASSERT_EQ(BarlinesToScore(score, g_pStaveGeom, g_pPageBarlines, TRUE), 1u);
  ASSERT_EQ(static_cast<int>(LOWORD(GetSystemCount(score, 0))), static_cast<int>(c.systems.size()));

  // The source's title and composer, shown over the first system.
  std::strncpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kTitle), c.title, 47);
  std::strncpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kComposer), c.composer, 47);
  StartCursor(score, 3);
  SelectScorePart(score, 3, 0);
  RowScorePart(score, 3)[spb::kByte] = 3;
  WrW(RowScorePart(score, 3), spb::kTitleY, 20);
  {
    CKVXScore obj(ws, score);
    RegisterScoreObject(ws, &obj);
    for (int sy = 0; sy < static_cast<int>(c.systems.size()); ++sy) {
      ASSERT_TRUE(SelectSystem(score, 0, sy));
      ASSERT_EQ(static_cast<int>(LOWORD(GetStaveCount(score, 0))), c.systems[sy]);
      // Where the engraving shows each sign: the clef, one ink run per accidental, the time signature.
      std::vector<Placed> placed;
      for (int k = 0; k < c.systems[sy]; ++k) {
        ASSERT_TRUE(SelectStave(score, 0, k));
        const CShortRect rect = *GetStaveRect(score, 0);
        const StaveSigns& signs = c.staves[static_cast<std::size_t>(k)];
        // The barlines of the stave, left to right (the first is the start barline).
        std::vector<int> bars;
        BYTE* st = RowStave(score, 0);
        for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize])
          if (IsTag(st + stv::kRecords + off, "barl")) bars.push_back(RdS(st + stv::kRecords + off, rec::kBox));
        auto place = [&](const std::vector<Sign>& list, int from, int to) {
          auto runs = InkRuns(page, rect, from, to);
          // Barline strokes are not signs.
          runs.erase(std::remove_if(runs.begin(), runs.end(), [](auto r) { return r.second - r.first < 5; }),
                     runs.end());
          std::size_t run = 0;
          for (const Sign& s : list) {
            // The engraving repeats clefs and keys on every system, a time signature only where it begins.
            if (s.type == REC_TMSG && sy > 0 && &list == &signs.start) continue;
            const std::size_t n = static_cast<std::size_t>(s.runs);
            if (run + n > runs.size()) break;
            placed.push_back({s, runs[run].first - rect.left, k, sy, runs[run].first, runs[run + n - 1].second});
            run += n;
          }
        };
        place(signs.start, rect.left, rect.left + (bars.size() > 1 ? bars[1] : rect.right - rect.left));
        for (const ClefChange& cc : signs.clefs) {
          ASSERT_LT(static_cast<std::size_t>(cc.bar + 1), bars.size());
          auto runs = InkRuns(page, rect, rect.left + bars[cc.bar] + 12, rect.left + bars[cc.bar + 1] - 1);
          runs.erase(std::remove_if(runs.begin(), runs.end(), [](auto r) { return r.second - r.first < 5; }),
                     runs.end());
          const std::size_t n = static_cast<std::size_t>(cc.sign.runs), after = static_cast<std::size_t>(cc.after);
          ASSERT_GE(runs.size(), n + after) << "clef change in measure " << cc.bar;
          const std::size_t first = runs.size() - after - n;
          placed.push_back(
              {cc.sign, runs[first].first - rect.left, k, sy, runs[first].first, runs[first + n - 1].second});
        }
        if (signs.changeAfterBar > 0 && signs.changeAfterBar < static_cast<int>(bars.size()))
          place(signs.change, rect.left + bars[signs.changeAfterBar] + 12,
                rect.left + bars[signs.changeAfterBar] + 212);
      }
      // Clefs and keys stave by stave, then the time signatures through the system, then each laid out where
      // its stave shows it.
      for (const Placed& p : placed)
        if (p.sign.type != REC_TMSG) {
          ASSERT_TRUE(SelectStave(score, 0, p.stave));
          InsertSign(p.sign, p.x, p.stave);
          LayOutSign(obj, p.sign, p.x);
        }
      for (const Placed& p : placed)
        if (p.sign.type == REC_TMSG) {
          ASSERT_TRUE(SelectStave(score, 0, p.stave));
          InsertSign(p.sign, p.x, p.stave);
        }
      // Each insertion lays the opening area out again by the score model's spacing: every sign goes back to
      // where the engraving shows it.
      for (const Placed& p : placed) {
        ASSERT_TRUE(SelectStave(score, 0, p.stave));
        LayOutSign(obj, p.sign, p.x);
      }
      checks.insert(checks.end(), placed.begin(), placed.end());
      if (static_cast<std::size_t>(sy) < c.notes.size()) {
        // The notes of the first stave, spaced evenly through each measure after its signs.
        ASSERT_TRUE(SelectStave(score, 0, 0));
        const CShortRect rect = *GetStaveRect(score, 0);
        const int space = (rect.bottom - rect.top) / 4;
        std::vector<int> bars;
        for (int b : All("barl")) bars.push_back(RdS(Rec(b), rec::kBox));
        const StaveNotes& measures = c.notes[static_cast<std::size_t>(sy)];
        // A lone stave has no start barline; a thin-thick end is two records.
        if (bars.empty() || bars[0] > 4 * space) bars.insert(bars.begin(), 0);
        bars.erase(std::unique(bars.begin(), bars.end(), [&](int a, int b) { return b - a < 2 * space; }), bars.end());
        // A system that ends without a barline ends its last measure at the stave end.
        if (bars.size() == measures.size()) bars.push_back(rect.right - rect.left);
        ASSERT_GE(bars.size(), measures.size() + 1);
        int signsEnd = 0;
        for (const Placed& p : placed)
          if (p.stave == 0) signsEnd = std::max(signsEnd, p.last - rect.left);
        for (std::size_t m = 0; m < measures.size(); ++m) {
          const int from = std::max(bars[m], signsEnd) + 2 * space, to = bars[m + 1] - space;
          const int n = static_cast<int>(measures[m].size());
          std::vector<int> xs;
          for (int i = 0; i < n; ++i) xs.push_back(from + (to - from) * i / n);
          // The engraved rests' ink rows, stave-relative. The source's rests stand alone or last in their measure,
          // so a rest followed by k columns is the k-th ink run from the measure's end.
          std::vector<std::pair<int, int>> restRows(static_cast<std::size_t>(n));
          auto runs =
              InkRuns(page, rect, rect.left + std::max(bars[m], signsEnd) + space, rect.left + bars[m + 1] - space / 2);
          runs.erase(std::remove_if(runs.begin(), runs.end(), [](auto r) { return r.second - r.first < 5; }),
                     runs.end());
          for (int i = 0; i < n; ++i) {
            if (!measures[m][static_cast<std::size_t>(i)].steps.empty() || n - i > static_cast<int>(runs.size()))
              continue;
            const auto r = runs[runs.size() - static_cast<std::size_t>(n - i)];
            int top = 1 << 20, bottom = -1;
            for (int yy = rect.top - 2 * space; yy < rect.bottom + 2 * space; ++yy) {
              if (page.At(r.first - 3, yy) && page.At(r.second + 3, yy)) continue;  // a stave line
              for (int xx = r.first; xx <= r.second; ++xx)
                if (page.At(xx, yy)) {
                  top = std::min(top, yy);
                  bottom = std::max(bottom, yy);
                }
            }
            if (bottom >= top) restRows[static_cast<std::size_t>(i)] = {top - rect.top, bottom + 1 - rect.top};
          }
          EnterColumns(obj, measures[m], xs, restRows);
          // The trill over its note, the hairpins two spaces below the stave from their first head to their
          // last.
          for (const auto& sp : c.spanners) {
            if (sp[0] != sy || sp[1] != static_cast<int>(m)) continue;
            const int x0 = xs[static_cast<std::size_t>(sp[3])], x1 = xs[static_cast<std::size_t>(sp[4])] + space;
            const int h = rect.bottom - rect.top;
            const int at = score_test::InsertAt(score, 0, sp[2] ? x0 : x0 + space / 2, sp[2] ? REC_DYNA : REC_TRIL);
            ASSERT_GT(at, 0);
            if (sp[2]) {
              StaveRecord::SetBox(Rec(at), x0, h + 3 * space / 2, x1, h + 5 * space / 2);
              Rec(at)[18] = static_cast<BYTE>(sp[2]);
            } else {
              StaveRecord::SetBox(Rec(at), x0 + space / 2, -2 * space, x0 + space / 2, -2 * space);
              Rec(at)[18] = 1;
              obj.LayoutTrill(static_cast<DWORD>(at));
            }
            RECT box;
            StaveRecord::GetBox(Rec(at), &box);
            box = RECT{box.left + rect.left, box.top + rect.top, box.right + rect.left, box.bottom + rect.top};
            spanners.push_back({sy, sp[2], box});
          }
          for (const char* kind : {"vrte", "grcn"})
            for (int col : All(kind)) obj.LayoutChordColumn(col, 1);
          for (int b : All("beam")) {
            int stem = -1;
            for (int off : All("stem"))
              if (off < b) stem = off;
            obj.LayoutBeam(stem, 1);
          }
          for (int t : All("tupl")) obj.LayoutTupletBracket(t);
          // Ties by the score operation between the columns' first notes; slurs over the columns, on the source's
          // side.
          auto firstNote = [&](int col) {
            for (int off : All("not~"))
              if (off > col) return off;
            return -1;
          };
          const int h = rect.bottom - rect.top;
          for (const auto& t : c.ties) {
            if (t[0] != sy || t[1] != static_cast<int>(m)) continue;
            const int a = firstNote(ColumnAt(xs[static_cast<std::size_t>(t[2])]));
            const int b = firstNote(ColumnAt(xs[static_cast<std::size_t>(t[3])]));
            ASSERT_EQ(ScoreAddTie(score, a, b, 0, nullptr), 1) << "tie in measure " << m;
          }
          for (const auto& sl : c.slurs) {
            if (sl[0] != sy || sl[1] != static_cast<int>(m)) continue;
            const int x0 = xs[static_cast<std::size_t>(sl[2])], x1 = xs[static_cast<std::size_t>(sl[3])];
            const int slur = score_test::InsertAt(score, 0, x0 - 1, REC_SLUR);
            ASSERT_GT(slur, 0);
            const int end = score_test::InsertAt(score, 0, x1 + 1, REC_SLUE);
            ASSERT_GT(end, slur);
            CShortRect search;
            search.Set(static_cast<SHORT>(x0 - space), static_cast<SHORT>(-4 * h), static_cast<SHORT>(x1 + space),
                       static_cast<SHORT>(5 * h));
            ASSERT_EQ(obj.ComputeSlurCurve(slur, end, search, sl[4], nullptr, nullptr), slur);
          }
          for (const auto& t : c.ties) AddCurve(t, false, sy, m, xs, rect, curves);
          for (const auto& sl : c.slurs) AddCurve(sl, true, sy, m, xs, rect, curves);
          for (const auto& l : c.lyrics) {
            if (l.system != sy || l.measure != static_cast<int>(m)) continue;
            const int col = ColumnAt(xs[static_cast<std::size_t>(l.column)]);
            ASSERT_GE(col, 0);
            CChordColumnRef(&obj, 0, col).SetLyric(l.text.c_str());
          }
          for (int i = 0; i < n; ++i) {
            const int col = ColumnAt(xs[static_cast<std::size_t>(i)]);
            ASSERT_GE(col, 0) << "measure " << m << " column " << i << " x " << xs[static_cast<std::size_t>(i)]
                              << " bars " << testing::PrintToString(bars) << "\n"
                              << DumpRowStave(score, 0);
            // The heads' columns: the stem group's box is the union of its heads (the column's also holds the
            // accidentals and dots).
            const int stem = StemOf(col);
            PlacedColumn pc{sy, rect.left + RdS(Rec(stem), rec::kBox), rect.left + RdS(Rec(stem), rec::kBox + 4),
                            measures[m][static_cast<std::size_t>(i)].steps};
            const Column& cc = measures[m][static_cast<std::size_t>(i)];
            pc.grace = cc.grace;
            pc.flagged = cc.group == 0 && !cc.steps.empty() && cc.code > 4;
            pc.up = (cc.stem & 0x08) != 0;
            if (cc.steps.empty()) {
              pc.top = rect.top + restRows[static_cast<std::size_t>(i)].first;
              pc.bottom = rect.top + restRows[static_cast<std::size_t>(i)].second;
            } else {
              pc.top = rect.top + RdS(Rec(stem), rec::kBox + 2);
              pc.bottom = rect.top + RdS(Rec(stem), rec::kBox + 6);
            }
            if (cc.group && (i == 0 || measures[m][static_cast<std::size_t>(i - 1)].group != cc.group) && i + 1 < n &&
                measures[m][static_cast<std::size_t>(i + 1)].group == cc.group) {
              const int next = ColumnAt(xs[static_cast<std::size_t>(i + 1)]);
              pc.nextCentre = rect.left + (RdS(Rec(next), rec::kBox) + RdS(Rec(next), rec::kBox + 4)) / 2;
              pc.levels = cc.code - 4;
            }
            columns.push_back(pc);
          }
          for (const auto& l : c.lyrics) {
            if (l.system != sy || l.measure != static_cast<int>(m)) continue;
            const int col = ColumnAt(xs[static_cast<std::size_t>(l.column)]);
            const int left = rect.left + RdS(Rec(StemOf(col)), rec::kBox);
            const int right = rect.left + RdS(Rec(StemOf(col)), rec::kBox + 4);
            CMultiLineText lines(l.text.c_str());
            for (int v = 0; v < lines.GetLineCount(); ++v) {
              CString line;
              lines.GetLine(line, v);
              BYTE kind;
              lines.GetLineKind(kind, v);
              if ((kind & 0x0f) == 15)
                melismas.push_back({sy, v, (left + right) / 2});
              else
                syllables.push_back(
                    {sy, v, std::string(static_cast<const char*>(line)) + " ", left, right, (kind & 0x0f) == 14});
            }
          }
          for (int i = 0; i < n;) {
            const int number = measures[m][static_cast<std::size_t>(i)].tuplet;
            int j = i;
            while (j < n && number && measures[m][static_cast<std::size_t>(j)].tuplet == number) ++j;
            if (j - i >= 2) {
              const std::size_t last = columns.size() - static_cast<std::size_t>(n - j + 1);
              const std::size_t first = columns.size() - static_cast<std::size_t>(n - i);
              tuplets.push_back({sy, columns[first].left, columns[last].right, std::to_string(number),
                                 (measures[m][static_cast<std::size_t>(i)].stem & 0x04) != 0});
            }
            i = std::max(j, i + 1);
          }
        }
      }
      ReleaseSystem(score, 0);
    }
    // The texts of the score as built: the file form marks a hyphen only before a syllable, so a hyphen after
    // a stave's last syllable does not come back from the saved file; it is checked here.
    std::vector<platform::gdi::TextOutCall> beforeSave;
    {
      StartCursor(score, 1);
      SelectScorePart(score, 1, 0);
      SelectPage(score, 1, 0);
      auto im = std::make_shared<platform::gdi::RasterImage>(page.width, page.height);
      CDC d;
      d.AttachImage(im);
      CZoomRatio z(100, 100);
      platform::gdi::TextOutRecorder rec;
      obj.DrawPage(1, &d, &z, FALSE);
      beforeSave = rec.calls;
    }
    UnregisterScoreObject(ws);
    kelvo::testing::TempDir tmp;
    const std::string kvx = tmp.File("engraved.kvx");
    ASSERT_TRUE(obj.Save(kvx.c_str()));
    if (const char* dir = std::getenv("KELVO_WRITE_RENDERS")) {
      std::string name = c.render;
      obj.Save((std::string(dir) + "/" + name.substr(0, name.find("-render")) + ".kvx").c_str());
    }

    // Loaded again and drawn as score-render draws it.
    ScoreWorkspace* ws2 = AllocScoreWorkspace();
    {
      CKVXScore loaded(ws2, nullptr);
      ASSERT_TRUE(loaded.Load(kvx.c_str()));
      RegisterScoreObject(ws2, &loaded);
      ScoreRoot* s2 = loaded.Current();
      StartCursor(s2, 1);
      SelectScorePart(s2, 1, 0);
      SelectPage(s2, 1, 0);
      CZoomRatio zoom(100, 100);
      // Drawn once with the ties and slurs hidden, for the checks of what they would cross, then whole.
      auto hideCurves = [&](bool hide) {
        for (int sy = 0; sy < static_cast<int>(c.systems.size()); ++sy) {
          SelectSystem(s2, 1, sy);
          for (int k = 0; k < c.systems[sy]; ++k) {
            SelectStave(s2, 1, k);
            BYTE* st = RowStave(s2, 1);
            for (int off = 0; off <= RdW(st, stv::kLastRecord) && st[stv::kRecords + off + rec::kSize];
                 off += st[stv::kRecords + off + rec::kSize]) {
              BYTE* r = st + stv::kRecords + off;
              if (IsTag(r, "slur") || IsTag(r, "slu-") || IsTag(r, "tieb") || IsTag(r, "tie-"))
                StaveRecord::SetHidden(r, hide);
            }
          }
          ReleaseSystem(s2, 1);
        }
        SelectPage(s2, 1, 0);
      };
      auto plain = std::make_shared<platform::gdi::RasterImage>(page.width, page.height);
      {
        hideCurves(true);
        CDC dc;
        dc.AttachImage(plain);
        loaded.DrawPage(1, &dc, &zoom, FALSE);
        hideCurves(false);
      }
      auto image = std::make_shared<platform::gdi::RasterImage>(page.width, page.height);
      CDC dc;
      dc.AttachImage(image);
      platform::gdi::TextOutRecorder texts;
      loaded.DrawPage(1, &dc, &zoom, FALSE);
      if (const char* dir = std::getenv("KELVO_WRITE_RENDERS")) {
        image->WritePng(std::string(dir) + "/" + c.render);
        // Both at once: the engraving grey, the drawing red, both black.
        platform::gdi::RasterImage both(page.width, page.height);
        for (int y = 0; y < page.height; ++y)
          for (int x = 0; x < page.width; ++x) {
            const bool a = page.At(x, y), b = image->Get(x, y) != 0x00FFFFFF;
            both.Set(x, y, a && b ? 0 : a ? RGB(170, 170, 170) : b ? RGB(255, 0, 0) : 0x00FFFFFF);
          }
        both.WritePng(std::string(dir) + "/overlay-" + c.render);
      }
      auto ours = [&](int x, int y) { return plain->Get(x, y) != 0x00FFFFFF; };
      auto staveWith = std::make_shared<platform::gdi::RasterImage>(page.width, page.height);
      auto staveWithout = std::make_shared<platform::gdi::RasterImage>(page.width, page.height);
      auto whole = [&](int x, int y) { return image->Get(x, y) != 0x00FFFFFF; };

      for (int sy = 0; sy < static_cast<int>(c.systems.size()); ++sy) {
        SelectSystem(s2, 1, sy);
        for (int k = 0; k < c.systems[sy]; ++k) {
          SelectStave(s2, 1, k);
          CStaveDrawContext ctx;
          ctx.Init(&loaded, 1, &zoom);
          const int space = ctx.nSpace;
          SCOPED_TRACE(testing::Message() << c.page << " system " << sy << " stave " << k);
          // Row or column runs of ink around a point, as [first, last].
          auto run = [](auto inked, int at, int from, int to) {
            int a = at, b = at;
            while (a > from && inked(a - 1)) --a;
            while (b < to && inked(b + 1)) ++b;
            return std::pair{a, b};
          };
          auto gap = [](std::pair<int, int> p, std::pair<int, int> q) {
            return std::max({0, q.first - p.second, p.first - q.second});
          };
          // Stave lines, in a column clear of notes near the stave's end: the drawn line's rows lie within 1 px
          // of the engraved line's rows.
          const int x = ctx.nLeft + ctx.nWidth - 4;
          for (int line = 0; line < 5; ++line) {
            const int y = ctx.nTop + line * ctx.nDevSpace;
            ASSERT_TRUE(ours(x, y));
            const auto mine = run([&](int yy) { return ours(x, yy); }, y, y - 4, y + 8);
            int engraved = -1;
            for (int dy = -3; dy <= 4 && engraved < 0; ++dy)
              if (page.At(x, y + dy)) engraved = y + dy;
            ASSERT_GE(engraved, 0) << "line " << line;
            const auto theirs = run([&](int yy) { return page.At(x, yy); }, engraved, y - 6, y + 10);
            EXPECT_LE(gap(mine, theirs), 1) << "line " << line << " rows " << mine.first << "-" << mine.second
                                            << " engraved " << theirs.first << "-" << theirs.second;
          }
          // Barlines, in the stave's middle space: the drawn strip and the engraved stroke lie within a line width
          // (the barline's x comes from the page analysis).
          BYTE* st = RowStave(s2, 1);
          const int mid = ctx.nTop + 2 * ctx.nDevSpace + ctx.nDevSpace / 2;
          for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize]) {
            const BYTE* r = st + stv::kRecords + off;
            if (!IsTag(r, "barl")) continue;
            const int bx = ctx.nLeft + RdS(r, rec::kBox) + RdS(r, rec::kHalfWidth);
            int drawn = -1;
            for (int dx = 0; dx < 12 && drawn < 0; ++dx)
              if (ours(bx + dx, mid)) drawn = bx + dx;
            // Near the stave end the strips are drawn so that they end there: the first is the leftmost ink of
            // the last few line widths.
            const int end = ctx.nLeft + ctx.nWidth;
            if (drawn < 0 && bx > end - ctx.nDevSpace)
              for (int xx = end - 1; xx >= end - 12 * ctx.nDevLineWidth; --xx)
                if (ours(xx, mid)) drawn = xx;
            ASSERT_GE(drawn, 0) << "no strip drawn for the barline at x " << bx;
            const auto mine = run([&](int xx) { return ours(xx, mid); }, drawn, drawn - 20, drawn + 20);
            int engraved = -1;
            for (int dx = 0; dx <= 12 && engraved < 0; ++dx) {
              if (page.At(drawn + dx, mid))
                engraved = drawn + dx;
              else if (page.At(drawn - dx, mid))
                engraved = drawn - dx;
            }
            ASSERT_GE(engraved, 0) << "barline at x " << drawn;
            const auto theirs = run([&](int xx) { return page.At(xx, mid); }, engraved, engraved - 20, engraved + 20);
            EXPECT_LE(gap(mine, theirs), ctx.nDevLineWidth) << "barline columns " << mine.first << "-" << mine.second
                                                            << " engraved " << theirs.first << "-" << theirs.second;
          }
          // Clefs, key and time signatures: the drawn ink spans the engraved ink's rows within a quarter
          // interline, where the box table allows it (clefs below).
          for (const Placed& p : checks) {
            if (p.system != sy || p.stave != k) continue;
            auto span = [&](auto inked, int x0, int x1) {
              int top = 1 << 20, bottom = -1;
              for (int yy = ctx.nTop - 2 * space; yy < ctx.nTop + ctx.nHeight + 2 * space; ++yy) {
                bool onLine = false;
                for (int line = 0; line < 5; ++line)
                  onLine = onLine || std::abs(yy - (ctx.nTop + line * space + ctx.nLineWidth / 2)) <= 3;
                for (int xx = x0; xx <= x1 && !onLine; ++xx)
                  if (inked(xx, yy)) {
                    top = std::min(top, yy);
                    bottom = std::max(bottom, yy);
                  }
              }
              return std::pair{top, bottom};
            };
            const auto theirs = span([&](int xx, int yy) { return yy >= 0 && page.At(xx, yy); }, p.first, p.last);
            if (p.sign.type == REC_CLEF) {
              // The drawn clef's ink inside its own device box, off the stave lines.
              RECT box{};
              int nearest = 1 << 20, code = 0;
              for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize]) {
                const BYTE* r = st + stv::kRecords + off;
                if (!IsTag(r, "clef") || std::abs(RdS(r, rec::kBox) - p.x) >= nearest) continue;
                nearest = std::abs(RdS(r, rec::kBox) - p.x);
                StaveRecord::GetDeviceBox(r, &box, &ctx);
                code = r[16];
              }
              ASSERT_LE(nearest, 1) << "clef at x " << p.first;
              int left = 1 << 20, right = -1;
              for (int xx = box.left; xx < box.right; ++xx)
                if (span(ours, xx, xx).second >= 0) {
                  left = std::min(left, xx);
                  right = std::max(right, xx);
                }
              const auto mine = span(ours, left, right);
              SCOPED_TRACE(testing::Message()
                           << "clef " << code << " at x " << p.first << ": columns " << left << "-" << right << " rows "
                           << mine.first << "-" << mine.second << ", engraved " << p.first << "-" << p.last << " rows "
                           << theirs.first << "-" << theirs.second);
              EXPECT_EQ(code & 0x80, p.sign.b ? 0x80 : 0) << "a clef change is the small form";
              EXPECT_LE(std::abs(left - p.first), ctx.nDevLineWidth);
              EXPECT_LE(std::abs((mine.second - mine.first) - (theirs.second - theirs.first)), space / 4);
              // The box table's top offsets (-30 % of the stave for the G clef, 0 for its small form) stand the
              // G clefs half a space and a space below the engraved ones; the F clefs stand on theirs.
              const int lower = (code & 0x7f) == 1 ? (code & 0x80 ? space : space / 2) : 0;
              EXPECT_LE(std::abs(mine.first - theirs.first - lower), space / 4);
              EXPECT_LE(std::abs(mine.second - theirs.second - lower), space / 4);
              // The small G clef's glyph is narrower than the engraved one (about 0.4 of a space).
              if (code != 129) {
                EXPECT_LE(std::abs(right - p.last), space / 4);
              }
              continue;
            }
            // Over the engraved sign's columns in both pictures, stave-line rows left out.
            const auto mine = span(ours, p.first, p.last);
            const char* what = p.sign.type == REC_KYSG ? "key" : "time";
            if (p.sign.type == REC_TMSG && p.sign.a == 0) {
              // The common and cut time symbols take their height from the box table (57 % and 93 % of the
              // stave); the engraving's are smaller, so only their middles are compared.
              EXPECT_LE(std::abs((mine.first + mine.second) - (theirs.first + theirs.second)) / 2, space / 4)
                  << what << " symbol at x " << p.first << " rows " << mine.first << "-" << mine.second << " engraved "
                  << theirs.first << "-" << theirs.second;
              continue;
            }
            EXPECT_LE(std::abs(mine.first - theirs.first), space / 4)
                << what << " at x " << p.first << " top " << mine.first << " engraved " << theirs.first;
            EXPECT_LE(std::abs(mine.second - theirs.second), space / 4)
                << what << " at x " << p.first << " bottom " << mine.second << " engraved " << theirs.second;
          }
          if (k != 0) continue;
          // The heads: rows of the column's box where the drawing has at least half a head of ink, stave and
          // ledger lines (ink on both sides outside the box) left out. Their top and bottom lie on the staff
          // positions of the highest and lowest heads, as LilyPond's lines give them, within a quarter interline.
          auto onLine = [&](int yy, int l, int r) { return ours(l - 3, yy) && ours(r + 3, yy); };
          int groupsChecked = 0;
          for (const PlacedColumn& pc : columns) {
            if (pc.system != sy) continue;
            auto stepY = [&](int step) { return ctx.nTop + StepY(step, ctx.nHeight, 4); };
            if (pc.steps.empty()) {
              // A rest's ink spans the engraved rest's rows within a quarter interline.
              int ink = 0, top = 1 << 20, bottom = -1;
              for (int yy = ctx.nTop - 2 * space; yy < ctx.nTop + ctx.nHeight + 2 * space; ++yy)
                for (int xx = pc.left; xx <= pc.right; ++xx)
                  if (ours(xx, yy) && !onLine(yy, pc.left, pc.right)) {
                    ++ink;
                    top = std::min(top, yy);
                    bottom = std::max(bottom, yy + 1);
                  }
              EXPECT_GT(ink, space) << "rest at x " << pc.left;
              EXPECT_LE(std::abs(top - pc.top), space / 4) << "rest at x " << pc.left << " rows " << top << "-"
                                                           << bottom << " engraved " << pc.top << "-" << pc.bottom;
              EXPECT_LE(std::abs(bottom - pc.bottom), space / 4)
                  << "rest at x " << pc.left << " rows " << top << "-" << bottom << " engraved " << pc.top << "-"
                  << pc.bottom;
              continue;
            }
            if (pc.flagged) {
              // A flag: within two spaces of the stem's free end, ink in more columns than the stem bar's.
              int inked = 0;
              const int from = pc.up ? pc.top : pc.bottom - 2 * space, to = pc.up ? pc.top + 2 * space : pc.bottom;
              for (int xx = pc.left; xx <= pc.right; ++xx) {
                bool any = false;
                for (int yy = from; yy < to && !any; ++yy) any = ours(xx, yy) && !onLine(yy, pc.left, pc.right);
                inked += any;
              }
              EXPECT_GE(inked, space / 2) << "flag at x " << pc.left;
            }
            const int high = stepY(*std::max_element(pc.steps.begin(), pc.steps.end()));
            const int low = stepY(*std::min_element(pc.steps.begin(), pc.steps.end()));
            int top = 1 << 20, bottom = -1;
            for (int yy = high - space * 4 / 5; yy <= low + space * 4 / 5; ++yy) {
              if (onLine(yy, pc.left, pc.right)) continue;
              int n = 0;
              for (int xx = pc.left; xx <= pc.right; ++xx) n += ours(xx, yy);
              if (n >= space / 2) {
                top = std::min(top, yy);
                bottom = std::max(bottom, yy);
              }
            }
            SCOPED_TRACE(testing::Message()
                         << "column " << pc.left << "-" << pc.right << " heads " << top << "-" << bottom
                         << ", staff positions " << high - space / 2 << "-" << low + space / 2);
            if (pc.grace) {
              // A grace head is smaller: its middle lies on the staff position.
              EXPECT_LE(std::abs((top + bottom) / 2 - high), space / 4) << "grace head";
              continue;
            }
            EXPECT_LE(std::abs(top - (high - space / 2)), space / 4);
            EXPECT_LE(std::abs(bottom - (low + space / 2)), space / 4);
            if (pc.levels == 0) continue;
            ++groupsChecked;
            // Beam levels: runs of ink at least a third of a space long in the column between the first two
            // stems, over the stave and three spaces either side.
            const int mx = (pc.left + pc.right) / 2 + (pc.nextCentre - (pc.left + pc.right) / 2) / 2;
            int levels = 0, length = 0;
            for (int yy = ctx.nTop - 4 * space; yy <= ctx.nTop + ctx.nHeight + 4 * space; ++yy) {
              if (ours(mx, yy)) {
                ++length;
              } else {
                levels += length >= space / 3;
                length = 0;
              }
            }
            EXPECT_EQ(levels, pc.levels) << "beam levels at x " << mx;
          }
          // Each tuplet shows its number once, between its first and last heads, within six spaces of the
          // stave.
          for (const PlacedTuplet& t : tuplets) {
            if (t.system != sy) continue;
            int shown = 0;
            for (const auto& call : texts.WithText(t.text)) {
              if (call.point.x < t.left - space || call.point.x > t.right + space ||
                  call.point.y < ctx.nTop - 6 * space || call.point.y > ctx.nTop + ctx.nHeight + 6 * space)
                continue;
              ++shown;
              // On the beam side, as LilyPond sets it: below the stave for down stems, above it for up stems.
              if (t.below)
                EXPECT_GE(call.point.y, ctx.nTop + ctx.nHeight) << "tuplet " << t.text << " below";
              else
                EXPECT_LE(call.point.y + space, ctx.nTop) << "tuplet " << t.text << " above";
            }
            EXPECT_EQ(shown, 1) << "tuplet " << t.text << " over " << t.left << "-" << t.right;
          }
          // Ties and slurs, on the side LilyPond sets them: their own ink (what the drawing with them hidden
          // lacks) half way along, beyond the heads' mean edge on that side, within two spaces for a tie and three
          // for a slur.
          for (const PlacedCurve& cv : curves) {
            if (cv.system != sy) continue;
            const int mx = (cv.left + cv.right) / 2;
            const int reach = cv.right - cv.left > 4 * space ? 3 * space : 2 * space;
            int ink = 0;
            for (int d = -space / 2; d <= reach; ++d) {
              const int yy = cv.below ? cv.y + d : cv.y - d;
              ink += whole(mx, yy) && !ours(mx, yy);
            }
            EXPECT_GT(ink, 0) << (cv.below ? "below" : "above") << " the heads at x " << mx << " from row " << cv.y;
          }
          // Lyrics: each syllable once under its column, the second verse under the first, a hyphen after a
          // syllable at the stave's end, an extender under a melisma's continuation.
          int verseY[2] = {-1, -1};
          for (const PlacedSyllable& sl : syllables) {
            if (sl.system != sy) continue;
            std::vector<platform::gdi::TextOutCall> drawn;
            for (const auto& call : texts.WithText(sl.text))
              if (call.point.x >= sl.left - 3 * space && call.point.x <= sl.right + space &&
                  call.point.y > ctx.nTop + ctx.nHeight && call.point.y < ctx.nTop + ctx.nHeight + 10 * space)
                drawn.push_back(call);
            ASSERT_EQ(drawn.size(), 1u) << "syllable \"" << sl.text << "\" at x " << sl.left;
            if (verseY[sl.verse] >= 0) EXPECT_EQ(drawn[0].point.y, verseY[sl.verse]) << sl.text;
            verseY[sl.verse] = drawn[0].point.y;
            if (sl.hyphenAfter) {
              int hyphens = 0;
              for (const auto& call : beforeSave)
                hyphens += call.text == "-" && call.point.y == drawn[0].point.y && call.point.x > drawn[0].point.x &&
                           call.point.x < ctx.nLeft + ctx.nWidth + 3 * space;
              EXPECT_EQ(hyphens, 1) << "hyphen after \"" << sl.text << "\"";
            }
          }
          if (verseY[0] >= 0) {
            ASSERT_GT(verseY[1], verseY[0]);
            const int line = verseY[1] - verseY[0];
            for (const auto& mel : melismas) {
              if (mel[0] != sy) continue;
              int ink = 0;
              for (int yy = verseY[mel[1]]; yy < verseY[mel[1]] + line; ++yy) ink += ours(mel[2], yy);
              EXPECT_GT(ink, 0) << "extender of verse " << mel[1] + 1 << " at x " << mel[2];
            }
            // Without a lyric line set in the stave, the first verse stands 20 below the stave (LilyPond sets
            // the first system's lower, clear of its low a's ledger lines) and the second one text line lower.
            EXPECT_LE(std::abs(verseY[0] - (ctx.nTop + ctx.nHeight + 20)), 1);
          }
          // Trills ink their box; hairpins ink their tip's middle and both corners of their mouth, not the
          // tip's corners.
          for (const PlacedSpanner& sp : spanners) {
            if (sp.system != sy) continue;
            auto ink = [&](int l, int t, int r, int b) {
              int n = 0;
              for (int yy = t; yy < b; ++yy)
                for (int xx = l; xx < r; ++xx) n += ours(xx, yy);
              return n;
            };
            const RECT& b = sp.box;
            SCOPED_TRACE(testing::Message() << "kind " << sp.kind << " box " << b.left << "," << b.top << "-" << b.right
                                            << "," << b.bottom);
            if (sp.kind == 0) {
              EXPECT_GT(ink(b.left, b.top, b.right, b.bottom), space) << "trill";
              continue;
            }
            const int tip = sp.kind == 1 ? b.left : b.right, mouth = sp.kind == 1 ? b.right : b.left;
            const int middle = (b.top + b.bottom) / 2;
            EXPECT_GT(ink(tip - 3, middle - 3, tip + 4, middle + 4), 0) << "the tip";
            EXPECT_GT(ink(mouth - 3, b.top - 2, mouth + 4, b.top + 4), 0) << "the upper mouth";
            EXPECT_GT(ink(mouth - 3, b.bottom - 4, mouth + 4, b.bottom + 2), 0) << "the lower mouth";
            EXPECT_EQ(ink(tip - 3, b.top - 2, tip + 4, b.top + 4), 0) << "nothing at the tip's corners";
          }
          int groups = 0;
          for (const PlacedColumn& pc : columns) groups += pc.system == sy && pc.levels > 0;
          EXPECT_EQ(groupsChecked, groups);

          // Each record's drawn ink is where the stave drawn with it differs from the stave drawn without it. A
          // click on the ink pixel nearest the ink's centre hits the record, or one that the tie-break of
          // overlapping boxes puts before it.
          {
            const int bandTop = std::max(0, ctx.nDevTop - 12 * space);
            const int bandBottom = std::min(page.height, ctx.nDevTop + ctx.nDevHeight + 12 * space);
            auto drawStave = [&](const std::shared_ptr<platform::gdi::RasterImage>& im) {
              for (int y = bandTop; y < bandBottom; ++y) std::fill(im->Row(y), im->Row(y) + page.width, 0x00FFFFFF);
              CDC d;
              d.AttachImage(im);
              CStaveDrawContext sc;
              sc.Init(&loaded, 1, &zoom);
              loaded.DrawStaveSymbols(1, &d, &sc);
            };
            drawStave(staveWith);
            BYTE* st = RowStave(s2, 1);
            int checked = 0;
            for (int off = 0; off <= RdW(st, stv::kLastRecord) && st[stv::kRecords + off + rec::kSize];
                 off += st[stv::kRecords + off + rec::kSize]) {
              BYTE* r = st + stv::kRecords + off;
              if (!StaveRecord::HasBox(r) || StaveRecord::IsHidden(r)) continue;
              StaveRecord::SetHidden(r, true);
              drawStave(staveWithout);
              StaveRecord::SetHidden(r, false);
              // The record's ink, and of it the largest connected part (a column's lyric stands apart from its
              // heads and stems); the click goes to that part's pixel nearest its centre.
              // A barline drawn through the system joins the staves: of its ink, the part on its own stave.
              const bool barline = IsTag(r, "barl");
              const int inkTop = barline ? ctx.nDevTop : bandTop;
              const int inkBottom = barline ? ctx.nDevTop + ctx.nDevHeight : bandBottom;
              std::vector<POINT> inkAt;
              for (int y = inkTop; y < inkBottom; ++y)
                for (int x = 0; x < page.width; ++x)
                  if (staveWith->Row(y)[x] != staveWithout->Row(y)[x]) inkAt.push_back(POINT{x, y});
              if (inkAt.empty()) continue;
              // The strips of a double barline are one sign: all of its ink counts.
              std::vector<POINT> part = barline ? inkAt : std::vector<POINT>{};
              if (!barline) {
                auto key = [&](int x, int y) { return static_cast<long long>(y) * page.width + x; };
                std::unordered_set<long long> left;
                for (const POINT& q : inkAt) left.insert(key(q.x, q.y));
                while (!left.empty()) {
                  const long long k0 = *left.begin();
                  std::vector<POINT> comp,
                      todo{POINT{static_cast<LONG>(k0 % page.width), static_cast<LONG>(k0 / page.width)}};
                  left.erase(k0);
                  while (!todo.empty()) {
                    const POINT q = todo.back();
                    todo.pop_back();
                    comp.push_back(q);
                    for (int dy = -1; dy <= 1; ++dy)
                      for (int dx = -1; dx <= 1; ++dx) {
                        const auto it = left.find(key(q.x + dx, q.y + dy));
                        if (it == left.end()) continue;
                        left.erase(it);
                        todo.push_back(POINT{q.x + dx, q.y + dy});
                      }
                  }
                  if (comp.size() > part.size()) part = std::move(comp);
                }
              }
              long long sx = 0, sy2 = 0;
              for (const POINT& q : part) {
                sx += q.x;
                sy2 += q.y;
              }
              const POINT centre{static_cast<LONG>(sx / static_cast<long long>(part.size())),
                                 static_cast<LONG>(sy2 / static_cast<long long>(part.size()))};
              POINT best = part[0];
              for (const POINT& q : part)
                if ((q.x - centre.x) * (q.x - centre.x) + (q.y - centre.y) * (q.y - centre.y) <
                    (best.x - centre.x) * (best.x - centre.x) + (best.y - centre.y) * (best.y - centre.y))
                  best = q;
              POINT pt{zoom.Unscale(best.x), zoom.Unscale(best.y)};
              const int hit = loaded.HitTestSymbol(1, &pt);
              st = RowStave(s2, 1);
              r = st + stv::kRecords + off;
              const char tag[5] = {static_cast<char>(r[0]), static_cast<char>(r[1]), static_cast<char>(r[2]),
                                   static_cast<char>(r[3]), 0};
              ++checked;
              if (hit == off) continue;
              // Another record may win only where both boxes hold the point, by the tie-break.
              EXPECT_GE(hit, 0) << tag << " at " << off << ": nothing hit at its ink " << best.x << "," << best.y;
              if (hit < 0) continue;
              const BYTE* h = st + stv::kRecords + hit;
              auto rank = [](const BYTE* rr) {
                for (int i = 0; i < 17; ++i)
                  if (std::memcmp(g_aHitTestPriority + 4 * i, rr, 4) == 0) return i;
                return -1;
              };
              RECT own{};
              StaveRecord::GetBox(r, &own);
              EXPECT_TRUE(pt.x >= own.left && pt.x < own.right && pt.y >= own.top && pt.y < own.bottom)
                  << tag << " at " << off << ": its ink " << pt.x << "," << pt.y << " lies outside its box " << own.left
                  << "," << own.top << "-" << own.right << "," << own.bottom << " and hits "
                  << std::string(reinterpret_cast<const char*>(h), 4);
              const bool wins = rank(h) < rank(r) || (rank(h) == rank(r) && hit > off);
              EXPECT_TRUE(wins) << tag << " at " << off << " lost to "
                                << std::string(reinterpret_cast<const char*>(h), 4);
            }
            EXPECT_GT(checked, 0);
          }
        }
        ReleaseSystem(s2, 1);
      }
      UnregisterScoreObject(ws2);
    }
    FreeScoreWorkspace(ws2);
    SetCurrentScore(ws);
  }
}

const Sign kTreble{REC_CLEF, 1, 0, 0};
const Sign kBass{REC_CLEF, 2, 0, 0, 0, 2};  // the body and its dots
// Clef changes: the score model makes them the small forms (b = 1 marks what the check expects).
const Sign kTrebleChange{REC_CLEF, 1, 1, 0};
const Sign kBassChange{REC_CLEF, 2, 1, 0, 0, 2};
const Sign kTwoSharps{REC_KYSG, 0, 0, 1, 2};
const Sign kThreeFour{REC_TMSG, 3, 4, 0};
const Sign kSharpsToFlat{REC_KYSG, 1, 2, 16, 1, 3};
const Sign kCut{REC_TMSG, 0, 2, 0};
const Sign kCommon{REC_TMSG, 0, 4, 0};

// notes.ly, system by system. Up and down stems as LilyPond sets them. The triplet is a tuplet 3 to 2 over its beamed
// eighths.
constexpr int kUp = 0x08, kDown = 0x04, kSharp = 0x80, kFlat = 0x20;
const std::vector<StaveNotes> kNotes = {
    {
        {{5, 0, {Treble(4, 0)}, kUp, 1},
         {5, 0, {Treble(4, 1)}, kUp, 1},
         {5, 0, {Treble(4, 2)}, kUp, 1},
         {5, 0, {Treble(4, 3)}, kUp, 1},
         {5, 0, {Treble(6, 0)}, kDown, 2},
         {5, 0, {Treble(5, 6)}, kDown, 2},
         {5, 0, {Treble(5, 5)}, kDown, 2},
         {5, 0, {Treble(5, 4)}, kDown, 2}},
        {{6, 0, {Treble(4, 0)}, kUp, 1},
         {6, 0, {Treble(4, 1)}, kUp, 1},
         {6, 0, {Treble(4, 2)}, kUp, 1},
         {6, 0, {Treble(4, 3)}, kUp, 1},
         {6, 0, {Treble(6, 5)}, kDown, 2},
         {6, 0, {Treble(6, 4)}, kDown, 2},
         {6, 0, {Treble(6, 3)}, kDown, 2},
         {6, 0, {Treble(6, 2)}, kDown, 2},
         {4, 0, {Treble(5, 0), Treble(5, 1)}, kDown},
         {4, 0, {Treble(5, 6), Treble(5, 3), Treble(5, 0)}, kDown, 0, {kFlat, kSharp, kSharp}}},
        {{4, 1, {Treble(4, 4)}, kUp}, {5, 0, {Treble(4, 4)}, kUp}, {3, 0, {Treble(3, 5)}, kUp}},
    },
    {
        {{2, 0, {}}},
        {{3, 0, {}}, {4, 0, {}}, {5, 0, {}}, {6, 0, {}}, {6, 0, {}}},
        {{5, 0, {Treble(4, 2)}, kUp, 1, {}, 3},
         {5, 0, {Treble(4, 3)}, kUp, 1, {}, 3},
         {5, 0, {Treble(4, 4)}, kUp, 1, {}, 3},
         {4, 0, {Treble(6, 0)}, kDown},
         {5, 0, {Treble(5, 1)}, kUp, 0, {}, 0, true},
         {4, 0, {Treble(5, 0)}, kDown},
         {4, 0, {}}},
        {{3, 0, {Treble(4, 4)}, kUp}, {3, 0, {Treble(4, 5)}, kUp}},
        {{3, 0, {Treble(4, 6)}, kDown}, {3, 0, {Treble(5, 0)}, kDown}},
    },
};

// Two verses: "Love __ glo -- ry to you" and "Hope __ ev -- er for all", from the third measure on (the first
// syllable's tied note carries an extender; "glo" and "ev" end the first system with a hyphen; the rest go under
// the triplet).
std::string Verses(int kind1, const char* a, int kind2, const char* b) {
  return std::string("\x04") + static_cast<char>(kind1) + a + "\x04" + static_cast<char>(kind2) + b;
}
const std::vector<EngravedScore::Lyric> kLyrics = {
    {0, 2, 0, Verses(13, "Love", 13, "Hope")}, {0, 2, 1, Verses(15, "", 15, "")},
    {0, 2, 2, Verses(14, "glo", 14, "ev")},    {1, 2, 0, Verses(13, "ry", 13, "er")},
    {1, 2, 1, Verses(13, "to", 13, "for")},    {1, 2, 2, Verses(13, "you", 13, "all")},
};

INSTANTIATE_TEST_SUITE_P(Pages, EngravedRenderTest,
                         ::testing::Values(EngravedScore{"two-staves-300.pbm",
                                                         "",
                                                         "",
                                                         "two-staves-300-render.png",
                                                         {2, 2},
                                                         {{{kTreble, kCommon}, -1, {}}, {{kBass, kCommon}, -1, {}}}},
                                           EngravedScore{"signs-300.pbm",
                                                         "Signs",
                                                         "Anon.",
                                                         "signs-300-render.png",
                                                         {3},
                                                         {{{kTreble, kTwoSharps, kThreeFour}, 4, {kSharpsToFlat, kCut}},
                                                          {{kTreble, kTwoSharps, kThreeFour}, 4, {kSharpsToFlat, kCut}},
                                                          {{kBass, kTwoSharps, kThreeFour},
                                                           4,
                                                           {kSharpsToFlat, kCut},
                                                           {{kTrebleChange, 1, 1}, {kBassChange, 3, 0}}}}},
                                           EngravedScore{"notes-300.pbm",
                                                         "",
                                                         "",
                                                         "notes-300-render.png",
                                                         {1, 1},
                                                         {{{kTreble, kCommon}, -1, {}}},
                                                         kNotes,
                                                         {{1, 3, 0, 0, 0}, {1, 3, 1, 0, 1}, {1, 4, 2, 0, 1}},
                                                         {{0, 2, 0, 1, 1}},
                                                         {{0, 0, 0, 3, 1}, {1, 4, 0, 1, -1}},
                                                         kLyrics}),
                         [](const ::testing::TestParamInfo<EngravedScore>& info) {
                           std::string n = info.param.page;
                           n = n.substr(0, n.find('.'));
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
