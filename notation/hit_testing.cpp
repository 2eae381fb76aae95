// Finding the symbol under the mouse, picking the palette tool that makes it, keeping the selection marks of the
// blocks consistent, and the ledger-line ghosts of the note-insertion cursor.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "notation/chord_tables.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "notation/stave_signs.h"
#include "notation/zoom_ratio.h"
#include "platform/gdi/dc.h"
#include "score/code_tables.h"
#include "score/symbol_group.h"

using namespace notation_internal;

// Tie-break of overlapping boxes: the rank is the index; a tag that is not listed ranks -1 and beats all of them.
const char g_aHitTestPriority[68 + 1] = "guchtemkacctcresrittsfzdtiebtie-tupltriltri-peddslurslu-dynadyn-beam";

namespace {

// Number of four-character tags in the priority string, 68 / 4. Adding a tag means changing the
// string, its array size and this count together.
constexpr int kPriorityCount = 17;

// Compares the tag as one 32-bit value. Both sides are loaded with memcpy, so neither needs
// alignment and byte order does not affect the match.
int HitRank(const BYTE* r) {
  DWORD tag;
  std::memcpy(&tag, r, 4);
  for (int i = 0; i < kPriorityCount; ++i) {
    DWORD listed;
    std::memcpy(&listed, g_aHitTestPriority + 4 * i, 4);
    if (listed == tag) return i;
  }
  return -1;
}

// Left and top edges inside, right and bottom outside.
bool BoxContains(const BYTE* r, POINT pt) {
  if (!StaveRecord::HasBox(r)) return false;
  RECT b;
  if (StaveRecord::GetBox(r, &b) < 0) return false;
  return pt.x >= b.left && pt.x < b.right && pt.y >= b.top && pt.y < b.bottom;
}

// Byte 3 is the last character of the tag, so this catches tags such as "not~" and "tup~".
// ClearSelection leaves such records out of its count and area.
bool EndsInTildeOrCaret(const BYTE* r) { return r[3] == '~' || r[3] == '^'; }

// Hairpin kinds (byte 18): palette command.
constexpr SHORT kHairpinKinds[] = {1, 2, 0};
// Paired by index with the kinds above: kind 2 at index 1 gives 16505. An entry added to one array
// needs its partner at the same index in the other.
constexpr SHORT kHairpinCommands[] = {16504, 16505, 0};
// Time signatures as numerator * 256 + denominator: palette command.
constexpr SHORT kTimeSignatureKeys[] = {0x0004, 0x0002, 0x0202, 0x0204, 0x0304, 0x0404, 0x0308, 0x0608, 0};
// Example: 6/8 is 6 * 256 + 8 = 0x0608, at index 7, which gives 16481.
constexpr SHORT kTimeSignatureCommands[] = {16474, 16475, 16476, 16477, 16478, 16479, 16480, 16481, 0};
// Tuplets as notes * 256 + in the space of: palette command.
constexpr SHORT kTupletKeys[] = {0x0302, 0x0203, 0x0403, 0x0504, 0x0604, 0};
// The first two commands run against the key order: 0x0302 (3 in the space of 2) is 16499 and
// 0x0203 is 16498.
constexpr SHORT kTupletCommands[] = {16499, 16498, 16500, 16501, 16502, 0};

}  // namespace

// Each table is a list of column pointers, the key column first. The closing nullptr is what
// ListedCommand counts up to, so it must stay.
const SHORT* const g_ctHairpins[] = {kHairpinKinds, kHairpinCommands, nullptr};
const SHORT* const g_ctTimeSignatures[] = {kTimeSignatureKeys, kTimeSignatureCommands, nullptr};
const SHORT* const g_ctTuplets[] = {kTupletKeys, kTupletCommands, nullptr};

namespace {

constexpr UINT kCmdTie = 16414, kCmdTrill = 16440, kCmdLegato = 16436, kCmdDot = 16432, kCmdGrace = 16413;
constexpr UINT kCmdMiddleBeam = 16411, kCmdLeftBeam = 16412, kCmdRightBeam = 16410, kCmdMultiRest = 16431;
constexpr UINT kCmdCustomTime = 16497, kCmdCustomTuplet = 16503;
// Bases to which byte 21 of a key signature is added: 3 gives 16485 on the sharp side and 16492 on
// the flat side.
constexpr UINT kCmdSharps = 16482, kCmdFlats = 16489;

// The command in the first value column of a table whose first value column is the palette command (or the
// given column); 0 when the key is not listed.
UINT ListedCommand(int key, ColumnTable table, int column = 0) {
  // Callers read 0 as "no command" and then add nothing or fall back to a custom command.
  if (FindInColumn(key, table[0]) < 0) return 0;
  // Counts the value columns only, leaving out the key column, so that the buffer has one slot for
  // each. The hairpin table gives 1.
  int columns = 0;
  while (table[columns + 1]) ++columns;
  std::vector<int> v(static_cast<size_t>(columns));
  LookupColumnTable(key, table, v.data());
  return column < columns ? static_cast<UINT>(v[static_cast<size_t>(column)]) : 0;
}

// The note, beam, dot (and grace) commands of a stem with notes; the grace command goes after the note's.
void StemCommands(const BYTE* s, bool grace, std::vector<UINT>& out) {
  const NoteValueRow nv = LookupNoteValue(s[16]);
  if (nv.command > 0) out.push_back(static_cast<UINT>(nv.command));
  if (grace) out.push_back(kCmdGrace);
  // Bit 0x02 of byte 18 switches the beam command on and the two halves of byte 20 choose it: 0x11
  // gives middle, 0x10 left, 0x01 right. With both halves zero the result is also right.
  if (s[18] & 0x02) {
    const bool high = (s[20] & 0xF0) != 0, low = (s[20] & 0x0F) != 0;
    out.push_back(high && low ? kCmdMiddleBeam : high ? kCmdLeftBeam : kCmdRightBeam);
  }
  if (s[17] & 0x0F) out.push_back(kCmdDot);
}

// The first stem after a chord column; -1 when another column or the end comes first.
int FirstStemAfter(BYTE* st, int column) {
  // Other records between the column and its stem are stepped over. Stopping at the next column
  // keeps a stem of the following chord from being taken for this one.
  for (int off = NextOffset(st, column); off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (Tag(r, "stem")) return off;
    if (Tag(r, "vrte") || Tag(r, "grcn") || Tag(r, "send")) return -1;
  }
  return -1;
}

// The articulation command of a stem (bytes 21 to 25); 0 when it carries none.
UINT ArticulationCommand(const BYTE* s) {
  // The first match wins, so a stem with several articulations yields one command. Example: 0x41
  // in byte 21 gives 16434, and its low bits are not looked at.
  if (s[21] >= 64) return 16434;
  if (s[21] & 0x30) return 16435;
  if (s[21] & 0x0C) return 16437;
  if (s[21] & 0x03) return 16438;
  if (s[22]) return 16441;
  if (s[23]) return 16442;
  if (s[25] & 0x03) return 16439;
  if (s[24]) return 16548;
  return 0;
}

}  // namespace

int CKVXScore::DistanceToStep(int height, int y) {
  // A step is an eighth of the stave height, rounded to nearest: height 32 gives 36 >> 3 = 4.
  const int unit = (height + 4) >> 3;
  // A stave lower than 4 has no step unit: everything lies on the bottom line.
  if (unit <= 0) return 128;
  // Counts steps up from the bottom line, which is 128. Half a unit is added away from zero
  // because the division truncates towards zero. With height 32, y = 22 gives (10 + 2) / 4 = 3, so
  // 131; y = 35 gives (-3 - 2) / 4 = -1, so 127.
  int d = height - y;
  if (d > 0)
    d += unit >> 1;
  else if (d < 0)
    d -= unit >> 1;
  return d / unit + 128;
}

int CKVXScore::HitTestSymbol(int row, POINT* pt) {
  if (!pt) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, row, nullptr);
  // The caller's point is changed in place to stave coordinates, the ones the record boxes use.
  // PickToolFromSymbol goes on working with the converted point.
  pt->x -= ctx.nLeft;
  pt->y -= ctx.nTop;
  ScoreRoot* s = Current();
  if (!s || LOWORD(SeekRecordOffset(s, row, 0)) == 0xffff) return -1;
  BYTE* st = Stream(this, row);
  if (!st) return -1;
  int found = -1, foundRank = -1;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r || !BoxContains(r, *pt)) continue;
    const int rank = HitRank(r);
    // The lower rank wins, and of equal ranks the later record. A slur (12) replaces a beam (16),
    // but does not replace an unlisted tag (-1). The test on found lets the first hit in, since no
    // listed rank is <= -1.
    if (found < 0 || rank <= foundRank) {
      found = off;
      foundRank = rank;
    }
  }
  return found;
}

// Collects palette commands for the symbol hit and sends them only at the end. Returns 0, with
// palette and mode untouched, when nothing is hit or the tag is unknown; a known tag returns 1
// even if it yielded no command.
int CKVXScore::PickToolFromSymbol(int row, int x, int y) {
  POINT pt{x, y};
  const int hit = HitTestSymbol(row, &pt);
  if (hit < 0) return 0;
  BYTE* st = Stream(this, row);
  const BYTE* r = At(st, hit);
  if (!r) return 0;
  const NotationHostServices& host = NotationHost();
  char tag[5];
  StaveRecord::GetTagString(r, tag);
  std::vector<UINT> commands;
  bool known = true;

  // The lookup with -1 only decides which table handles the tag; the second lookup, with the
  // style, finds the entry. A known tag with an unlisted style therefore adds no command.
  if (SymbolTableT2().Find(tag, -1) >= 0) {
    CPairedSymbolGroup group(tag, this, row, hit);
    // The style is read from the start record of the group, so a click on a later part picks the
    // same tool. The clicked record serves only when there is no start.
    const BYTE* start = group.GetStartRecord();
    const int style = start ? RdW(start, 20) : RdW(r, 20);
    const int i = SymbolTableT2().Find(tag, style);
    if (i >= 0) commands.push_back(SymbolTableT2().GetEntry(i).nPaletteId);
  } else if (SymbolTableT3().Find(tag, -1) >= 0) {
    const int i = SymbolTableT3().Find(tag, r[16]);
    if (i >= 0) commands.push_back(SymbolTableT3().GetEntry(i).nPaletteId);
  } else if (SymbolTableT1().Find(tag, -1) >= 0) {
    const int i = SymbolTableT1().Find(tag, r[16]);
    if (i >= 0) commands.push_back(SymbolTableT1().GetEntry(i).nPaletteId);
  } else if (Tag(r, "tie-") || Tag(r, "tieb")) {
    commands.push_back(kCmdTie);
  } else if (Tag(r, "tri-") || Tag(r, "tril")) {
    commands.push_back(kCmdTrill);
  } else if (Tag(r, "slu-") || Tag(r, "slur")) {
    commands.push_back(kCmdLegato);
  } else if (Tag(r, "dyn-") || Tag(r, "dyna")) {
    if (const UINT c = ListedCommand(r[18], g_ctHairpins)) commands.push_back(c);
  } else if (Tag(r, "pedd")) {
    CPedalGroup group(this, row, hit);
    const BYTE* start = group.GetStartRecord();
    commands.push_back(start && start[20] == 16 ? 16534 : 16535);
  } else if (Tag(r, "repe")) {
    const int i = SymbolTableT4().Find(tag, r[16]);
    if (i >= 0) commands.push_back(SymbolTableT4().GetEntry(i).nPaletteId);
  } else if (Tag(r, "clef")) {
    // Bit 7 is masked off before the lookup, and the command sits in the third value column of
    // this table.
    if (const UINT c = ListedCommand(r[16] & 0x7F, g_ctClefs, 2)) commands.push_back(c);
  } else if (Tag(r, "barl")) {
    if (const UINT c = ListedCommand(r[22], g_ctBarlines, 1)) commands.push_back(c);
  } else if (Tag(r, "temp")) {
    if (const UINT c = ListedCommand(r[16], g_ctTempoWords, 1)) commands.push_back(c);
  } else if (Tag(r, "tmsg")) {
    // 3/4 gives 3 * 256 + 4 = 0x0304 and is listed as 16478. 5/4 is not listed, so it takes the
    // custom command, and the host receives 5 and 4 before that command is sent at the end.
    const UINT c = ListedCommand(r[18] * 256 + r[19], g_ctTimeSignatures);
    if (c) {
      commands.push_back(c);
    } else {
      commands.push_back(kCmdCustomTime);
      host.SetCustomTimeSignature(r[18], r[19]);
    }
  } else if (Tag(r, "kysg")) {
    commands.push_back((IsSharpKey(r[20]) ? kCmdSharps : kCmdFlats) + r[21]);
  } else if (Tag(r, "tupl") || Tag(r, "tup~")) {
    // The two tuplet records hold the same pair of numbers at different offsets: 24 and 25 in
    // "tupl", 12 and 13 in "tup~".
    const int a = Tag(r, "tupl") ? r[24] : r[12], b = Tag(r, "tupl") ? r[25] : r[13];
    const UINT c = ListedCommand(a * 256 + b, g_ctTuplets);
    if (c) {
      commands.push_back(c);
    } else {
      commands.push_back(kCmdCustomTuplet);
      host.SetCustomTuplet(a, b);
    }
  } else if (Tag(r, "guch")) {
    commands.push_back(16531);
  } else if (Tag(r, "temk")) {
    commands.push_back(16528);
  } else if (Tag(r, "text")) {
    commands.push_back(16529);
  } else if (Tag(r, "stem")) {
    int column = 0;
    // Only the chord column is wanted here: its tag tells whether the stem belongs to a grace
    // chord.
    FindChordOfRecord(row, hit, &column, nullptr, nullptr);
    const bool grace = Tag(At(st, column), "grcn");
    if ((r[18] >> 4) == 0) {
      // A rest: a code with bit 7 is a multi-measure rest of that many measures.
      if (r[16] & 0x80) {
        // Example: code 0x84 sets the measure count to 4.
        commands.push_back(kCmdMultiRest);
        host.SetMeasureCount(r[16] & 0x7F);
      } else {
        const NoteValueRow nv = LookupNoteValue(r[16]);
        // Rest commands lie 22 above the note commands of the same value. The test above keeps a
        // value without a command from turning into 22.
        if (nv.command > 0) commands.push_back(static_cast<UINT>(nv.command + 22));
      }
      if (r[18] & 0x02) {
        const bool high = (r[20] & 0xF0) != 0, low = (r[20] & 0x0F) != 0;
        commands.push_back(high && low ? kCmdMiddleBeam : high ? kCmdLeftBeam : kCmdRightBeam);
      }
      if (r[17] & 0x0F) commands.push_back(kCmdDot);
      if (grace) commands.push_back(kCmdGrace);
    } else {
      StemCommands(r, false, commands);
      if (grace) commands.push_back(kCmdGrace);
    }
  } else if (Tag(r, "grcn")) {
    const int stem = FirstStemAfter(st, hit);
    if (stem >= 0) StemCommands(At(st, stem), true, commands);
  } else if (Tag(r, "vrte")) {
    // The box of a column also takes in what surrounds the stem, so the side of the stem box on
    // which the click fell decides: dot on the right, accidental on the left, articulation above
    // or below.
    const int stem = FirstStemAfter(st, hit);
    const BYTE* s = At(st, stem);
    if (s) {
      RECT sb;
      StaveRecord::GetBox(s, &sb);
      CStaveDrawContext ctx;
      ctx.Init(this, row, nullptr);
      // A click on the right of a stem without dots falls through to the articulation test.
      if (pt.x >= sb.right && (s[17] & 0x0F)) {
        commands.push_back(kCmdDot);
      } else if (pt.x < sb.left) {
        // The accidental of the note nearest in step to the click, among this column's notes.
        const int clicked = DistanceToStep(ctx.nHeight, pt.y);
        // Steps are on the scale of DistanceToStep, centred on 128. With the click at 131 and
        // notes at 130 and 133, the distances are 1 and 2 and the first note wins; on a tie the
        // earlier one stays.
        int best = 128, accidental = 0;
        for (int off = NextOffset(st, stem); off >= 0; off = NextOffset(st, off)) {
          const BYTE* n = At(st, off);
          if (Tag(n, "vrte") || Tag(n, "grcn") || Tag(n, "send")) break;
          if (!Tag(n, "not~")) continue;
          const int d = std::abs(n[9] - clicked);
          if (d < best) {
            best = d;
            // The low two bits are not part of the lookup key. If the nearest note has no
            // accidental, the result is 0 and no command follows, even when a farther note has
            // one.
            accidental = n[12] & ~0x03;
          }
        }
        if (accidental) {
          if (const UINT c = ListedCommand(accidental, g_ctAccidentals)) commands.push_back(c);
        }
      } else if (pt.y < sb.top || pt.y >= sb.bottom) {
        if (const UINT c = ArticulationCommand(s)) commands.push_back(c);
      }
    }
  } else {
    known = false;
  }
  if (!known) return 0;
  // The commands go out in the order they were collected, so the order of the pushes above
  // matters.
  for (UINT c : commands) {
    host.UncheckSymbols(TRUE);
    host.SelectPaletteCommand(c);
  }
  host.SetModeBits(TOOL_CHANGE_MASK, TOOL_INSERT);
  host.RefreshCursor();
  return 1;
}

// Brings tuplet marks into line with the stem marks: a "tupl" keeps its mark only if the stem
// before it is marked, and the "tup~" records of a kept tuplet are marked where their own stem is.
// m_nMarkCount follows each change.
int CKVXScore::CompleteTupletSelection(int row) {
  ScoreRoot* s = Current();
  if (!s) return 1;
  // The selects below move the cursor of this very row, so keep has to live until the walk is
  // over.
  CScoreCursorState keep(this, row, FALSE);
  const int systems = static_cast<int>(GetSystemCount(s, row));
  for (int sy = 0; sy < systems; ++sy) {
    if (LOWORD(SelectSystem(s, row, sy)) == 0) continue;
    const int staves = static_cast<int>(GetStaveCount(s, row));
    for (int k = 0; k < staves; ++k) {
      if (LOWORD(SelectStave(s, row, k)) == 0) continue;
      BYTE* st = Stream(this, row);
      if (!st || !(st[stv::kFlags] & 0x80)) continue;
      // Ids are gathered afresh for each stave, so a "tup~" is matched only with a "tupl" that
      // comes before it in the same stream.
      std::vector<int> kept;
      bool stemSelected = false;
      for (int off = 0; off >= 0; off = NextOffset(st, off)) {
        BYTE* r = At(st, off);
        if (!r) break;
        if (Tag(r, "stem")) {
          // Holds for the records that follow this stem, until the next stem replaces it.
          stemSelected = StaveRecord::IsMarked(r);
        } else if (Tag(r, "tupl") && StaveRecord::IsMarked(r)) {
          if (stemSelected) {
            kept.push_back(RdW(r, 16));
          } else {
            StaveRecord::SetMarked(r, false);
            --m_nMarkCount;
          }
        } else if (Tag(r, "tup~") && stemSelected && !StaveRecord::IsMarked(r)) {
          // The id is the word at 8 here and the word at 16 in "tupl". Example: a kept "tupl" with
          // id 5 marks a later "tup~" with id 5 if the stem before that one is marked.
          const int id = RdW(r, 8);
          for (int k2 : kept) {
            if (k2 == id) {
              StaveRecord::SetMarked(r, true);
              ++m_nMarkCount;
              break;
            }
          }
        }
      }
    }
  }
  return 1;
}

// Removes the marks from the top down, following the flags of page, system and stave, and gathers
// the area they covered. Returns 0 on failure, leaving out unwritten, otherwise the number of
// counted symbols plus 1, so 1 means that none was counted.
int CKVXScore::ClearSelection(int row, RECT* out) {
  ScoreRoot* s = Current();
  if (!s) return 0;
  RECT area{0, 0, 0, 0};
  auto add = [&area](const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The first real rectangle replaces the empty area. A union with {0, 0, 0, 0} would stretch
    // the result to the origin.
    if (area.right <= area.left || area.bottom <= area.top) {
      area = r;
      return;
    }
    area.left = std::min(area.left, r.left);
    area.top = std::min(area.top, r.top);
    area.right = std::max(area.right, r.right);
    area.bottom = std::max(area.bottom, r.bottom);
  };
  if (IsScorePartMarked(row)) MarkScorePart(row, FALSE);
  // The walk runs on row 3, set to the same score part, so its selects do not move the cursor of
  // the caller's row.
  if (CopyCursorPosition(3, row, LEVEL_SCOREPART) == 0) return 0;
  ReleaseToLevel(3, LEVEL_SCOREPART);
  int count = 0;
  const int pages = static_cast<int>(GetPageCount(s, 3));
  for (int p = 0; p < pages; ++p) {
    if (LOWORD(SelectPage(s, 3, p)) == 0) continue;
    BYTE* page = RowPage(s, 3);
    if (!page || !(page[pgb::kFlags] & 0x40)) continue;
    const int systems = static_cast<int>(GetSystemCount(s, 3));
    for (int sy = 0; sy < systems; ++sy) {
      if (LOWORD(SelectSystem(s, 3, sy)) == 0) continue;
      BYTE* system = RowSystem(s, 3);
      if (!system) continue;
      // Bit 0x80 marks the system as a whole: its rectangle joins the area, its staves are not
      // visited and the symbol count does not grow. Bit 0x40 means that marks are to be looked for
      // in the staves.
      if (system[syb::kFlags] & 0x80) {
        RECT r;
        if (GetSystemRect(3, &r)) add(r);
        system[syb::kFlags] &= static_cast<BYTE>(~0x80);
      } else if (system[syb::kFlags] & 0x40) {
        const int staves = static_cast<int>(GetStaveCount(s, 3));
        for (int k = 0; k < staves; ++k) {
          if (LOWORD(SelectStave(s, 3, k)) == 0) continue;
          CStaveDrawContext ctx;
          ctx.Init(this, 3, nullptr);
          BYTE* st = Stream(this, 3);
          if (!st) continue;
          st[stv::kFlags] &= static_cast<BYTE>(~0x80);
          for (int off = 0; off >= 0; off = NextOffset(st, off)) {
            BYTE* r = At(st, off);
            if (!r) break;
            if (!StaveRecord::IsMarked(r)) continue;
            StaveRecord::SetMarked(r, false);
            // The mark is already gone at this point; these records are only kept out of the area
            // and the count.
            if (EndsInTildeOrCaret(r) || Tag(r, "vrte")) continue;
            RECT b;
            StaveRecord::GetBox(r, &b);
            // Boxes are relative to the stave, so its origin is added, the reverse of the shift in
            // HitTestSymbol.
            b.left += ctx.nLeft;
            b.right += ctx.nLeft;
            b.top += ctx.nTop;
            b.bottom += ctx.nTop;
            add(b);
            ++count;
          }
        }
        ReleaseStave(s, 3);
      }
      // Cleared only after the staves are done, because this bit is what leads the walk down to
      // them. The page bit below follows the same order.
      system[syb::kFlags] &= static_cast<BYTE>(~0x40);
    }
    page[pgb::kFlags] &= static_cast<BYTE>(~0x40);
  }
  m_nMarkCount = 0;
  if (out) *out = area;
  return count + 1;
}

namespace {
// The ghosts drawn last and the point of this call, in device units.
POINT g_ghostShown{0, 0};
// Kept between calls, because the next call has to invert the old lines again to remove them.
POINT g_ghostNew{0, 0};

// Draws by inverting the target, so a second call with the same point, context and offsets
// restores the pixels.
void InvertGhostsAt(CDC* dc, POINT p, const CStaveDrawContext* ctx, int dx, int dy) {
  const int left = ctx->nDevLeft, right = ctx->nDevLeft + ctx->nDevWidth;
  const int top = ctx->nDevTop, bottom = ctx->nDevTop + ctx->nDevHeight;
  const int space = ctx->nDevSpace, reach = ctx->nDevSpace + ctx->nDevHeight;
  // The loops below step by space and would not end with a step of 0.
  if (space <= 0) return;
  if (!(p.x > left && p.x < right)) return;
  // With top 100, height 40 and space 10, reach is 50, so ghosts appear for y from 51 to 189.
  if (!(p.y > top - reach && p.y < bottom + reach)) return;
  const int lw = std::max(1, ctx->nDevLineWidth);
  auto line = [&](int y) { dc->PatBlt(p.x - space + dx, y + dy, 2 * space, lw, DSTINVERT); };
  if (p.y < top) {
    // Runs up to one space past the point: with top 100, space 10 and y = 75 the lines fall at 90,
    // 80 and 70.
    for (int y = top - space; y > p.y - space; y -= space) line(y);
  } else {
    // Starts one space below the last stave line: with top 100, five lines and space 10 that is
    // 150. A point at 120 stops the loop at 130, so nothing is drawn inside the stave.
    for (int y = top + ctx->nLines * space; y < p.y + space; y += space) line(y);
  }
}
}  // namespace

int CKVXScore::DrawLedgerGhosts(CDC* dc, const POINT* pt, const CStaveDrawContext* ctx, int dx, int dy) {
  if (!dc || !pt || !ctx) {
    // A missing argument forgets the stored points without touching the screen, so the next call
    // does not try to remove old lines from a stave whose left edge is at 0 or beyond.
    g_ghostShown = POINT{0, 0};
    g_ghostNew = POINT{0, 0};
    return 0;
  }
  if (ctx->bStaveFlag) return 1;
  if (ctx->pZoom)
    ctx->pZoom->ScalePoint(&g_ghostNew, pt->x, pt->y);
  else
    g_ghostNew = *pt;
  // The old ghosts are removed with the current context and offsets, so these must match the ones
  // they were drawn with.
  InvertGhostsAt(dc, g_ghostShown, ctx, dx, dy);
  InvertGhostsAt(dc, g_ghostNew, ctx, dx, dy);
  g_ghostShown = g_ghostNew;
  return 1;
}
