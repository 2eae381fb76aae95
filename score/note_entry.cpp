// Chord columns and note entry on the stave at cursor row 0.
#include <algorithm>
#include <cstring>
#include <vector>

#include "score/note_entry.h"
#include "score/score_internal.h"
#include "score/score_services.h"
#include "score/signatures.h"

using namespace score_internal;

namespace {

// The stave stream and the cursor position record of one row. Both are raw pointers into blocks
// that an insert may move, so code that inserts or removes records calls Get again before it
// touches them.
struct At {
  BYTE* st = nullptr;
  BYTE* pos = nullptr;
  explicit operator bool() const { return st && pos; }
};
// Gives an empty At for a null score, an invalid row or a row whose cursor is not down to stave
// level; callers test it with the bool operator before use.
At Get(ScoreRoot* s, int row) {
  At a;
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_STAVE) return a;
  a.st = Stream(s, row);
  a.pos = Pos(s, row, Index(s, row, 3));
  return a;
}
int Left(const BYTE* st) { return RdS(st, stv::kRect); }
int Top(const BYTE* st) { return RdS(st, stv::kRect + 2); }
int BoxL(const BYTE* r) { return RdS(r, rec::kBox); }
int BoxT(const BYTE* r) { return RdS(r, rec::kBox + 2); }
int BoxR(const BYTE* r) { return RdS(r, rec::kBox + 4); }
int BoxB(const BYTE* r) { return RdS(r, rec::kBox + 6); }
void SetBox(BYTE* r, int l, int t, int rr, int b) {
  WrW(r, rec::kBox, l);
  WrW(r, rec::kBox + 2, t);
  WrW(r, rec::kBox + 4, rr);
  WrW(r, rec::kBox + 6, b);
}

// The stem groups of a column, in stream order.
std::vector<int> Stems(BYTE* st, int column) {
  std::vector<int> out;
  const BYTE* c = R(st, column);
  if (!IsColumn(c)) return out;
  const int end = column + ChordColumnSize(c);
  int k = column + c[rec::kSize];
  // Records between the column record and its first stem are stepped over by their size byte. A
  // size of 0 would keep the loop on the same record forever, so it ends the search with an empty
  // list.
  while (k < end && !IsTag(R(st, k), "stem")) {
    if (R(st, k)[rec::kSize] == 0) return out;
    k += R(st, k)[rec::kSize];
  }
  while (k < end && IsTag(R(st, k), "stem")) {
    out.push_back(k);
    const int n = StemGroupSize(R(st, k));
    if (n == 0) break;
    k += n;
  }
  return out;
}

// The notes of a stem group, top first.
std::vector<int> Notes(BYTE* st, int stem) {
  std::vector<int> out;
  const BYTE* sr = R(st, stem);
  // The high nibble of byte 18 is the number of notes in the group, the low nibble its stem flags.
  // A group without notes gives an empty list.
  if (!IsTag(sr, "stem") || (sr[18] >> 4) == 0) return out;
  const int end = stem + StemGroupSize(sr);
  int k = stem + sr[rec::kSize];
  while (k < end && !IsTag(R(st, k), "not~")) {
    if (R(st, k)[rec::kSize] == 0) return out;
    k += R(st, k)[rec::kSize];
  }
  while (k < end && IsTag(R(st, k), "not~")) {
    out.push_back(k);
    k += NoteGroupSize(R(st, k));
  }
  return out;
}

// Just past a stem and its attachments: where its first note goes.
int AfterAttachments(BYTE* st, int stem) {
  BYTE* sr = R(st, stem);
  const BYTE saved = sr[18];
  // With the note count set to 0, StemGroupSize measures only the stem and what is attached to it.
  // The stream itself is changed for that moment, so the saved byte must go back before anything
  // else reads the stem.
  sr[18] = static_cast<BYTE>(saved & 0x0f);
  const int end = stem + StemGroupSize(sr);
  sr[18] = saved;
  return end;
}

// Flag 0x08 is tested first and wins when both direction bits are set; 'n' means neither is.
int Dir(const BYTE* stem) { return (stem[18] & 0x08) ? 'u' : (stem[18] & 0x04) ? 'd' : 'n'; }

// Inserts a zero-filled record of the type at the offset on the row's stave; the stream may move.
bool InsertAt(ScoreRoot* s, int row, int off, int type) {
  At a = Get(s, row);
  if (!a) return false;
  // InsertRecordHere works at the row's cursor, so the cursor is moved to the offset and stays
  // changed afterwards.
  SetCur(a.pos, off);
  return InsertRecordHere(s, row, g_aRecordTypes[type].bSize, type) != nullptr;
}
void RemoveAt(ScoreRoot* s, int row, int off, int size) {
  At a = Get(s, row);
  if (!a) return;
  SetCur(a.pos, off);
  DeleteStaveBytes(s, row, size);
}

}  // namespace

// Puts notes drawn on a neighbouring stave on one scale with the stem's own notes: 64 higher for
// the stave above (0x20), 64 lower for the one below (0x10). Step 130 becomes 194 or 66. The
// result is a byte, so sums wrap at 256.
BYTE EffectiveStep(const BYTE* note) {
  BYTE step = note[9];
  if (note[10] & 0x20) return static_cast<BYTE>(step + 64);
  if (note[10] & 0x10) return static_cast<BYTE>(step - 64);
  return step;
}

// Each code step halves the base and each dot adds half of the previous part. Code 3 gives 192 *
// 210 = 40320, and with one dot 40320 + 20160 = 60480. Codes outside 1 to 9 give 0.
LONG NotationTicks(int code, int dots) {
  if (code < 1 || code > 9) return 0;
  const LONG base = (1536 >> code) * 210;
  LONG total = 0;
  for (int i = 0; i <= dots && i < 16; ++i) total += base >> i;
  return total;
}
// The same sum without the factor 210, so short values lose fractions: code 3 with a dot is 192 +
// 96 = 288, but code 9 with a dot is 3 + 1 = 4.
LONG MidiTicks(int code, int dots) {
  if (code < 1 || code > 9) return 0;
  const LONG base = 1536 >> code;
  LONG total = 0;
  for (int i = 0; i <= dots && i < 16; ++i) total += base >> i;
  return total;
}

// Steps through the stem groups of the column at kPosObject: bNext 0 takes the first group,
// anything else the one after kPosStem. The note position is cleared each time a group is looked
// up, so a walk over its notes has to begin with StaveSelectNote and bNext 0.
DWORD StaveSelectStemGroup(ScoreRoot* s, int row, int bNext) {
  At a = Get(s, row);
  if (!a) return 0xffff;
  const int column = RdS(a.pos, cur::kPosObject);
  if (column < 0 || column > Last(a.st) || !IsColumn(R(a.st, column))) return 0xffff;
  const int end = column + ChordColumnSize(R(a.st, column));
  int k;
  if (bNext == 0) {
    std::vector<int> stems = Stems(a.st, column);
    k = stems.empty() ? end : stems.front();
  } else {
    const int stem = RdS(a.pos, cur::kPosStem);
    // The stem position must lie inside the selected column; one left over from another column is
    // refused.
    if (stem <= column || stem >= end || !IsTag(R(a.st, stem), "stem")) return 0xffff;
    k = stem + StemGroupSize(R(a.st, stem));
  }
  WrW(a.pos, cur::kPosNote, 0);
  if (k < end && IsTag(R(a.st, k), "stem")) {
    WrW(a.pos, cur::kPosStem, k);
    SetCur(a.pos, k);
    return static_cast<DWORD>(k);
  }
  // The position is left behind the last group, which makes a further call with bNext fail the
  // check above instead of starting over.
  if (bNext) WrW(a.pos, cur::kPosStem, k);
  return 0xffff;
}

// Walks the notes of the stem at kPosStem, top first, in the same way as StaveSelectStemGroup
// walks the groups.
DWORD StaveSelectNote(ScoreRoot* s, int row, int bNext) {
  At a = Get(s, row);
  if (!a) return 0xffff;
  const int stem = RdS(a.pos, cur::kPosStem);
  if (stem <= 0 || stem > Last(a.st) || !IsTag(R(a.st, stem), "stem")) return 0xffff;
  std::vector<int> notes = Notes(a.st, stem);
  if (notes.empty()) {
    WrW(a.pos, cur::kPosNote, 0);
    return 0xffff;
  }
  int k;
  if (bNext == 0) {
    k = notes.front();
  } else {
    const int note = RdS(a.pos, cur::kPosNote);
    auto it = std::find(notes.begin(), notes.end(), note);
    if (it == notes.end()) return 0xffff;
    if (it + 1 == notes.end()) {
      // Leaves the position just past the last note. That offset is not in the note list, so the
      // next call with bNext ends with 0xffff too.
      WrW(a.pos, cur::kPosNote, note + NoteGroupSize(R(a.st, note)));
      return 0xffff;
    }
    k = *(it + 1);
  }
  WrW(a.pos, cur::kPosNote, k);
  SetCur(a.pos, k);
  return static_cast<DWORD>(k);
}

// Attachments follow the stem record directly, in front of the notes. Tuplet records are stepped
// over, and the first record of another kind ends the search. The cursor is not moved.
DWORD StaveFindStemBeam(ScoreRoot* s, int row) {
  At a = Get(s, row);
  if (!a) return 0xffff;
  const int stem = RdS(a.pos, cur::kPosStem);
  if (stem <= 0 || stem > Last(a.st) || !IsTag(R(a.st, stem), "stem")) return 0xffff;
  int k = stem + R(a.st, stem)[rec::kSize];
  while (k <= Last(a.st)) {
    const BYTE* r = R(a.st, k);
    if (IsTag(r, "beam") || IsTag(r, "bea~")) return static_cast<DWORD>(k);
    if (!(IsTag(r, "tupl") || IsTag(r, "tup~")) || r[rec::kSize] == 0) break;
    k += r[rec::kSize];
  }
  return 0xffff;
}

// Takes a stave-relative y. Step 128 is the bottom line (y equal to the stave height) and 136 the
// top line (y = 0), with even steps on lines and odd ones in spaces. For a height of 32 the space
// is 8: y = 16 gives 128 + (32 + 4) / 8 = 132. The half space is subtracted for negative distances
// because division truncates towards 0; y = 36 gives 127.
int StaveStepFromY(ScoreRoot* s, int row, POINT p) {
  At a = Get(s, row);
  if (!a) return 128;
  const int h = H(a.st);
  const int sp = (h + 2) >> 2;
  if (sp == 0) return 128;
  const int d = 2 * (h - static_cast<int>(p.y));
  return 128 + (d >= 0 ? (d + (sp >> 1)) / sp : (d - (sp >> 1)) / sp);
}

// Takes a page point and reads it against the stave of row 0 or one of its neighbours. On entry
// pCross holds the stave to prefer (0x20 above, 0x10 below), on return the one used, or 0 for the
// own stave. The step returned belongs to the stave used, so callers shift it by 64 before
// comparing it with effective steps.
int StaveStepAtPoint(ScoreRoot* s, POINT page, int* pCross) {
  At a = Get(s, 0);
  int cross = pCross ? *pCross : 0;
  if (cross != 0x10 && cross != 0x20) cross = 0;
  if (!a) {
    if (pCross) *pCross = 0;
    return 128;
  }
  auto stepOn = [&](const BYTE* st) {
    const int h = H(st), sp = (h + 2) >> 2;
    if (sp == 0) return 128;
    const int d = 2 * (h - static_cast<int>(page.y - Top(st)));
    return 128 + (d >= 0 ? (d + (sp >> 1)) / sp : (d - (sp >> 1)) / sp);
  };
  const int step = stepOn(a.st);
  // A point on or between the stave's own lines belongs to it, whatever the preference says.
  if (step >= 128 && step <= 136) {
    if (pCross) *pCross = 0;
    return step;
  }
  // A preference for the stave below is dropped when the point is above this stave, and the other
  // way round.
  if ((cross == 0x10 && step > 136) || (cross == 0x20 && step < 128)) cross = 0;
  BYTE* sys = Block(s, 0, 2);
  const int k = Index(s, 0, 3), n = RdW(sys, syb::kStaveCount);
  auto inRect = [&](const BYTE* st) {
    return Left(st) <= page.x && page.x < RdS(st, stv::kRect + 4) && Top(st) <= page.y &&
           page.y < RdS(st, stv::kRect + 6);
  };
  int result = step, outCross = 0;
  bool done = false;
  if (k > 0) {
    ScopedBlock above(RdD(sys, syb::kStaveHandles + 4 * (k - 1)));
    // The preference is enough on its own here, so a point in the gap between two staves still
    // counts for the neighbour although it is outside that stave's rectangle.
    if (above.get() && (inRect(above.get()) || cross == 0x20)) {
      result = stepOn(above.get());
      outCross = 0x20;
      done = true;
    }
  }
  if (!done && k + 1 < n) {
    ScopedBlock below(RdD(sys, syb::kStaveHandles + 4 * (k + 1)));
    if (below.get() && (inRect(below.get()) || cross == 0x10)) {
      result = stepOn(below.get());
      outCross = 0x10;
    }
  }
  if (pCross) *pCross = outCross;
  return result;
}

// Sets the cursor to the stem group whose box holds the point. The column box is tested only
// across, the stem box in both directions. On a miss the cursor stays as it was.
DWORD StaveFindColumnAt(ScoreRoot* s, int row, POINT page) {
  At a = Get(s, row);
  if (!a) return 0xffff;
  const int x = page.x - Left(a.st), y = page.y - Top(a.st);
  int found = -1, foundColumn = -1;
  for (int off = 0; off <= Last(a.st);) {
    const BYTE* r = R(a.st, off);
    const int size = GetObjectSize(r);
    if (size == 0) break;
    if (IsColumn(r) && BoxL(r) <= x && x < BoxR(r)) {
      for (int stem : Stems(a.st, off)) {
        const BYTE* sr = R(a.st, stem);
        // The scan goes on after a hit, so where boxes overlap the last matching group in the
        // stream wins.
        if (BoxL(sr) <= x && x < BoxR(sr) && BoxT(sr) <= y && y < BoxB(sr)) found = stem, foundColumn = off;
      }
    }
    off += size;
  }
  if (found < 0) return 0xffff;
  WrW(a.pos, cur::kPosObject, foundColumn);
  WrW(a.pos, cur::kPosStem, found);
  WrW(a.pos, cur::kPosNote, 0);
  SetCur(a.pos, found);
  return static_cast<DWORD>(found);
}

// Divides the height of the column into one zone per stem group and selects the group whose zone
// holds the stave-relative point. Failure is 0 here, not 0xffff; 0 cannot be a stem offset, since
// a stem lies behind its column record.
DWORD StaveSelectStemGroupAt(ScoreRoot* s, int row, POINT p, int bCode) {
  At a = Get(s, row);
  if (!a) return 0;
  const int column = RdS(a.pos, cur::kPosObject);
  if (column < 0 || column > Last(a.st) || !IsColumn(R(a.st, column))) return 0;
  std::vector<int> stems = Stems(a.st, column);
  if (stems.empty()) return 0;
  const int h = H(a.st);
  auto choose = [&](int stem) {
    WrW(a.pos, cur::kPosStem, stem);
    WrW(a.pos, cur::kPosNote, 0);
    SetCur(a.pos, stem);
    return static_cast<DWORD>(stem);
  };
  const BYTE* first = R(a.st, stems[0]);
  // The first zone reaches above its box: with a height of 32 by 112 for a group without stem
  // direction and by 48 for one with it.
  int zTop = BoxT(first) - (Dir(first) == 'n' ? (7 * h) / 2 : (3 * h) / 2);
  int zBottom = BoxB(first);
  for (std::size_t i = 1; i < stems.size(); ++i) {
    const BYTE* A = R(a.st, stems[i - 1]);
    const BYTE* B = R(a.st, stems[i]);
    int bTop = BoxT(B);
    // A gap between two boxes is split by stem direction. Up above down, or the reverse, meets in
    // the middle: a box ending at 40 and one starting at 60 share the border 50. Between two up
    // stems the gap goes to the upper group. Between two down stems it goes to the lower one,
    // whose zone may then overlap the upper zone; the upper one is tested first and keeps its own
    // part.
    if (zBottom < bTop) {
      const int da = Dir(A), db = Dir(B);
      const int mid = (zBottom + bTop) / 2;
      if ((da == 'u' && db == 'd') || (da == 'd' && db == 'u')) {
        zBottom = bTop = mid;
      } else if (da == 'u' && db == 'u') {
        zBottom = bTop;
      } else if (da == 'd' && db == 'd') {
        bTop = std::min(zTop, BoxB(B));
      } else if (da == 'n' && db == 'd') {
        zBottom = bTop = mid;
      } else if (da == 'n' && db == 'u') {
        zBottom = bTop;
      } else if (da == 'd' && db == 'n') {
        bTop = zBottom;
      } else {
        zBottom = bTop = mid;
      }
    }
    if (zTop <= p.y && p.y < zBottom && (bCode == 0 || bCode == B[16])) return choose(stems[i - 1]);
    zTop = bTop;
    zBottom = BoxB(B);
  }
  const BYTE* lastStem = R(a.st, stems.back());
  // The last zone is extended downwards in the same manner, by three stave heights without a
  // direction and by one and a half with it.
  zBottom += Dir(lastStem) == 'n' ? 3 * h : (3 * h) / 2;
  if (zTop <= p.y && p.y < zBottom) return choose(stems.back());
  return 0;
}

// Finds the offset at which a new stem group goes into the column at kPosObject. Groups run from
// top to bottom, with up stems in front of down stems. Nothing is inserted here; 0xffff means that
// the note must not be added.
DWORD StaveFindStemGroupSlot(ScoreRoot* s, int row, POINT p, int stemFlags, BOOL bNote) {
  At a = Get(s, row);
  if (!a) return 0xffff;
  const int column = RdS(a.pos, cur::kPosObject);
  if (column < 0 || column > Last(a.st) || !IsColumn(R(a.st, column))) return 0xffff;
  std::vector<int> stems = Stems(a.st, column);
  if (stems.empty()) return static_cast<DWORD>(column + R(a.st, column)[rec::kSize]);
  const int end = column + ChordColumnSize(R(a.st, column));
  const int flags = stemFlags & 0x0f;
  const bool up = flags & 0x08, down = flags & 0x04;
  // A note whose flags are set but give no direction, such as a beam flag (0x02) alone, is
  // refused.
  if (bNote && flags && !up && !down) return 0xffff;
  const int step = StaveStepFromY(s, row, p);
  // True when the middle of the group's box lies below the point (y grows downwards), so the new
  // group belongs in front of it.
  auto below = [&](const BYTE* g) { return (BoxT(g) + BoxB(g)) / 2 > p.y; };
  auto hasStep = [&](int stem) {
    for (int n : Notes(a.st, stem))
      if (EffectiveStep(R(a.st, n)) == step) return true;
    return false;
  };
  // The same step may occur twice in a column only with stems in different directions.
  if (bNote && (up || down))
    for (int g : stems)
      if (Dir(R(a.st, g)) == (up ? 'u' : 'd') && hasStep(g)) return 0xffff;
  for (int g : stems) {
    const BYTE* gr = R(a.st, g);
    const int d = Dir(gr);
    const bool noNotes = (gr[18] >> 4) == 0;
    if (!bNote) {
      if ((up && d == 'd') || below(gr)) return static_cast<DWORD>(g);
    } else if (!up && !down) {
      if (below(gr)) return static_cast<DWORD>(g);
    } else if (down) {
      // A down stem passes over the up groups and stops at the first down group whose top note is
      // lower. With down groups topped by 136 and 132, step 134 goes in front of the second.
      if (d == 'u') continue;
      std::vector<int> notes = Notes(a.st, g);
      if (d == 'd' && !notes.empty() && EffectiveStep(R(a.st, notes.front())) < step) return static_cast<DWORD>(g);
      if ((d == 'n' || noNotes) && below(gr)) return static_cast<DWORD>(g);
    } else {
      // An up stem goes no further than the first down group; among up groups the lowest note of
      // each decides.
      if (d == 'd') return static_cast<DWORD>(g);
      if ((d == 'n' || noNotes) && below(gr)) return static_cast<DWORD>(g);
      std::vector<int> notes = Notes(a.st, g);
      if (d == 'u' && !notes.empty() && EffectiveStep(R(a.st, notes.back())) < step) return static_cast<DWORD>(g);
    }
  }
  return static_cast<DWORD>(end);
}

// Finds where a note of this effective step goes in the stem group at kPosStem, keeping the steps
// falling from top to bottom, and leaves the cursor there. With notes 136, 132 and 128, step 130
// gives the offset of 128, while step 132 gives 0 because it is taken.
DWORD StaveFindNoteSlot(ScoreRoot* s, int row, int step) {
  At a = Get(s, row);
  if (!a) return 0;
  const int stem = RdS(a.pos, cur::kPosStem);
  if (stem <= 0 || stem > Last(a.st) || !IsTag(R(a.st, stem), "stem")) return 0;
  std::vector<int> notes = Notes(a.st, stem);
  int slot = -1;
  for (int n : notes) {
    const int e = EffectiveStep(R(a.st, n));
    if (e == (step & 0xff)) return 0;
    if (e < (step & 0xff)) {
      slot = n;
      break;
    }
  }
  // Lower than every note in the group: the slot is behind the last note and its attachments, or
  // behind the stem's attachments when there is no note yet.
  if (slot < 0)
    slot = notes.empty() ? AfterAttachments(a.st, stem) : notes.back() + NoteGroupSize(R(a.st, notes.back()));
  SetCur(a.pos, slot);
  return static_cast<DWORD>(slot);
}

// For a stem that is not in the counts yet, since nothing is taken off an old voice.
// StaveSetNoteVoice is the one for a stem already counted; using this one there would count the
// stem twice.
void StaveCountStemVoice(BYTE* st, int stem, int voice) {
  if (!st) return;
  BYTE* r = R(st, stem);
  r[19] = static_cast<BYTE>(voice);
  const std::size_t f = stv::kStemCounts + 2 * (voice & 3);
  WrW(st, f, RdW(st, f) + 1);
}

void StaveSetNoteVoice(BYTE* st, int stem, int voice) {
  if (!st) return;
  BYTE* r = R(st, stem);
  const std::size_t from = stv::kStemCounts + 2 * (r[19] & 3);
  // A count already at 0 stays there instead of wrapping below zero.
  if (RdW(st, from)) WrW(st, from, RdW(st, from) - 1);
  r[19] = static_cast<BYTE>(voice);
  const std::size_t to = stv::kStemCounts + 2 * (voice & 3);
  WrW(st, to, RdW(st, to) + 1);
}

// Rewrites byte 10 of each note in the group at kPosStem: the cross-stave bits 0x30 stay, 0x40 and
// 0x80 tell the side of the stem the head is on, and the low nibble holds a dot position. Steps or
// notes must be changed before this call, as the sides follow from them.
DWORD StaveArrangeNoteheads(ScoreRoot* s, int row) {
  At a = Get(s, row);
  if (!a) return 0;
  const int stem = RdS(a.pos, cur::kPosStem);
  if (stem <= 0 || stem > Last(a.st) || !IsTag(R(a.st, stem), "stem")) return 0;
  std::vector<int> notes = Notes(a.st, stem);
  if (notes.empty()) return 0;
  const BYTE* sr = R(a.st, stem);
  const int d = Dir(sr);
  const BYTE normal = d == 'u' ? 0x40 : 0x80;
  const BYTE other = d == 'u' ? 0x80 : 0x40;
  std::vector<int> order = notes;
  if (d != 'd') std::reverse(order.begin(), order.end());
  int ref = -1000;
  for (int n : order) {
    BYTE* nr = R(a.st, n);
    const int e = EffectiveStep(nr);
    BYTE head = static_cast<BYTE>(nr[10] & 0x30);
    // A head one step from the last head on the normal side goes to the other side, and the
    // reference stays where it was. On an up stem with steps 128, 129 and 130, 129 is moved over,
    // and 130, two away from 128, is back on the normal side.
    if (ref != -1000 && std::abs(e - ref) <= 1) {
      head |= other;
    } else {
      head |= normal;
      ref = e;
    }
    nr[10] = head;
  }
  // Only dotted stems need dot positions. Each note starts at 6, and only runs of adjacent steps
  // are shifted from there.
  if (sr[17] & 0x0f) {
    for (int n : notes) R(a.st, n)[10] = static_cast<BYTE>((R(a.st, n)[10] & 0xf0) | 6);
    auto adjust = [&](int n, int delta) {
      BYTE* nr = R(a.st, n);
      // Only the low nibble changes, so a negative delta cannot reach the head side or cross-stave
      // bits.
      nr[10] = static_cast<BYTE>((nr[10] & 0xf0) | ((nr[10] + delta) & 0x0f));
    };
    // Runs of notes a step apart, top first.
    std::size_t i = 0;
    while (i < notes.size()) {
      std::size_t j = i;
      while (j + 1 < notes.size() && EffectiveStep(R(a.st, notes[j])) - EffectiveStep(R(a.st, notes[j + 1])) == 1) ++j;
      const int m = static_cast<int>(j - i + 1), k = m - 1;
      if (k >= 1) {
        // Odd steps are spaces, because the bottom line is the even step 128.
        const bool space = EffectiveStep(R(a.st, notes[i])) & 1;
        auto r = [&](int idx) { return notes[i + static_cast<std::size_t>(idx)]; };
        if (k == 1) {
          if (space) adjust(r(1), -4);
        } else if (k % 2 == 0 && !space) {
          if (d == 'u') {
            for (int q = 1; q <= m - 1; ++q) adjust(r(q), (m - q) % 2 == 0 ? 1 : -1);
          } else if (d == 'd') {
            for (int q = 0; q <= m - 2; ++q) adjust(r(q), (m - q) % 2 == 0 ? -1 : -3);
            adjust(r(m - 1), -4);
          }
        } else if (k % 2 == 0) {
          for (int q = 0; q <= m - 2; ++q) adjust(r(q), (m - q) % 2 == 1 ? 1 : -1);
        } else if (!space) {
          if (d == 'u') {
            for (int q = 1; q <= m - 2; ++q) adjust(r(q), (m - q) % 2 == 1 ? 1 : -1);
          } else if (d == 'd') {
            for (int q = 0; q <= m - 1; ++q) adjust(r(q), (m - q) % 2 == 1 ? -1 : -3);
          }
        } else {
          for (int q = 0; q <= m - 1; ++q) adjust(r(q), (m - q) % 2 == 1 ? -1 : 1);
        }
      }
      i = j + 1;
    }
  }
  return 1;
}

namespace {

bool InSystemX(ScoreRoot* s, POINT p) {
  const CShortRect* r = GetSystemRect(s, 0);
  return r && r->left <= p.x && p.x < r->right;
}

// The measure around x (between the bar records on either side) holds a repeat-last-measure sign.
bool MeasureHasRepeatSign(BYTE* st, int x) {
  int from = 0, to = Last(st);
  for (int off = 0; off <= Last(st);) {
    const BYTE* r = R(st, off);
    if (r[rec::kSize] == 0) break;
    if (IsBar(r)) {
      const int bx = static_cast<SHORT>(LOWORD(GetRecordX(r)));
      // Keeps the last bar at or left of x as the start; the first bar to the right of x ends the
      // measure. Without bars the scan runs from the start of the stream.
      if (bx <= x) from = off;
      if (bx > x && off > from) {
        to = off;
        break;
      }
    }
    off += r[rec::kSize];
  }
  for (int off = from; off < to;) {
    const BYTE* r = R(st, off);
    if (r[rec::kSize] == 0) break;
    if (IsTag(r, "repe") && r[16] == 10) return true;
    off += r[rec::kSize];
  }
  return false;
}

// Head extent of a column in x: the first stem group's head width, grown by heads on the far side.
void HeadExtent(BYTE* st, int off, int h, int* l, int* r) {
  const BYTE* rr = R(st, off);
  *l = BoxL(rr);
  *r = BoxR(rr);
  if (!IsColumn(rr)) return;
  std::vector<int> stems = Stems(st, off);
  if (stems.empty()) return;
  const BYTE* sr = R(st, stems[0]);
  // Half the box width, rounded up, is taken as one head, unless that is narrower than a stave
  // space. With a space of 8 a box of 18 gives 9, while a box of 12 would give 6 and so counts
  // with its full 12.
  int w = (BoxR(sr) - BoxL(sr) + 1) >> 1;
  if (w < ((h + 2) >> 2)) w = BoxR(sr) - BoxL(sr);
  int el = BoxL(sr), er = BoxL(sr) + w;
  for (int n : Notes(st, stems[0])) {
    const BYTE head = R(st, n)[10];
    if ((Dir(sr) == 'u' && (head & 0x80)) || (Dir(sr) == 'd' && (head & 0x40))) er += w;
  }
  if (er - el < w || w <= 0) return;
  *l = el;
  *r = er;
}

// Arranges the heads through a copy of the cursor in row 3, so the stem position of row 0 is not
// touched. When the copy fails the heads stay as they are.
void ArrangeOnRow3(ScoreRoot* s, int stem) {
  if (CopyCursorRow(s, 0, 3) != 1) return;
  BYTE* pos = RowStavePos(s, 3);
  WrW(pos, cur::kPosStem, stem);
  StaveArrangeNoteheads(s, 3);
}

int CountStems(BYTE* st, int column) { return static_cast<int>(Stems(st, column).size()); }

}  // namespace

// Adds a stem group, with a note when bNote is set, at a page point. It joins the column hit by
// the point or makes a new one, then puts in the stem, the beam and the note in that order and
// fills them. Returns the column offset, or 0xffff when the place is refused or a record cannot be
// made.
DWORD StaveAddNote(ScoreRoot* s, POINT page, int code, int dots, int stemFlags, BOOL bNote, int beamValue, int voice) {
  At a = Get(s, 0);
  if (!a || !InSystemX(s, page)) return 0xffff;
  // Codes with bit 0x80 fill a whole measure and go onto all staves of the system.
  if (code & 0x80) return StaveInsertChordColumn(s, page, code, 0);
  const int h = H(a.st);
  const int x = page.x - Left(a.st), y = page.y - Top(a.st);
  if (MeasureHasRepeatSign(a.st, x)) return 0xffff;
  BYTE* obj = StaveFindObjectAtX(s, 0, x);
  if (!obj || GetRecordType(obj) < 0) return 0xffff;
  const int objOff = RdS(a.pos, cur::kPosObject), prevOff = RdS(a.pos, cur::kPosPrevObject);
  if (IsColumn(obj)) {
    std::vector<int> stems = Stems(a.st, objOff);
    // The column already holds a whole-measure code, so no other stem may join it.
    if (!stems.empty() && (R(a.st, stems[0])[16] & 0x80)) return 0xffff;
  }
  // The point's hit range across, clipped to the page, stave-relative.
  const int dx = ((h + 16) >> 5) + ((h + 8) >> 4);
  // For a stave height of 32, dx is 1 + 2 = 3, so a column within about 3 units of the point is
  // joined rather than placed beside.
  const int hitL = std::max<int>(page.x - dx, 0) - Left(a.st);
  const int hitR = std::min<int>(page.x + dx, g_pPageImage->nWidth) - Left(a.st);
  auto hits = [&](int off) {
    int l, r;
    HeadExtent(a.st, off, h, &l, &r);
    return hitL < r && l < hitR;
  };
  int column = -1;
  bool made = false;
  if (objOff > 0 && hits(objOff)) {
    // Something other than a chord column stands under the point, for example a clef; nothing is
    // put on top of it.
    if (!IsTag(R(a.st, objOff), "vrte")) return 0xffff;
    column = objOff;
  } else if (prevOff > 0 && prevOff != objOff && x <= BoxR(R(a.st, prevOff)) && hits(prevOff)) {
    if (!IsTag(R(a.st, prevOff), "vrte")) return 0xffff;
    column = prevOff;
  } else {
    if (!InsertRecordAtX(s, 0, x, 24, REC_VRTE)) return 0xffff;
    // The insert may have moved the stream, so both pointers are fetched again; the new column's
    // offset is in kPosRecord.
    a = Get(s, 0);
    column = RdS(a.pos, cur::kPosRecord);
    made = true;
  }
  a = Get(s, 0);
  BYTE* sp = RowScorePart(s, 0);
  if (!made) {
    const int count = CountStems(a.st, column);
    // A column holds at most four stem groups. A score part with flag value 8 can set a lower
    // limit in the low seven bits of its limit byte; running into that one is recorded in the top
    // bit.
    if (count >= 4) return 0xffff;
    if (sp[spb::kFlags] == 8 && count >= (sp[spb::kVoiceLimit] & 0x7f)) {
      sp[spb::kVoiceLimit] |= 0x80;
      return 0xffff;
    }
  }
  // StaveFindStemGroupSlot works on the column at kPosObject, so this has to come first.
  WrW(a.pos, cur::kPosObject, column);
  int at;
  if (voice >= 0) {
    at = column + ChordColumnSize(R(a.st, column));
  } else {
    DWORD slot = StaveFindStemGroupSlot(s, 0, POINT{x, y}, stemFlags, bNote);
    if (slot == 0xffff) {
      if (made) RemoveAt(s, 0, column, 24);
      return 0xffff;
    }
    at = static_cast<int>(slot);
  }
  // Every record this call makes goes in first; when one cannot be made the others are taken out again, so a
  // column always keeps at least one stem group.
  const bool beamed = stemFlags & 0x02;
  // upTo is the number of records already in: 1 for the stem, 2 for stem and beam. They are taken
  // out from back to front, so the offsets of those still to be removed stay right.
  auto rollback = [&](int upTo) {
    if (upTo >= 2) RemoveAt(s, 0, at + 28, 24);
    if (upTo >= 1) RemoveAt(s, 0, at, 28);
    if (made) RemoveAt(s, 0, column, 24);
  };
  if (!InsertAt(s, 0, at, REC_STEM)) {
    rollback(0);
    return 0xffff;
  }
  if (beamed && !InsertAt(s, 0, at + 28, REC_BEAM)) {
    rollback(1);
    return 0xffff;
  }
  // The offsets rely on record sizes of 24 for a column, 28 for a stem and 24 for a beam. In a new
  // column at 100 the stem is at 124, the beam at 152 and the note at 176.
  const int noteAt = at + 28 + (beamed ? 24 : 0);
  if (bNote && !InsertAt(s, 0, noteAt, REC_NOTE)) {
    rollback(beamed ? 2 : 1);
    return 0xffff;
  }
  a = Get(s, 0);
  BYTE* stem = R(a.st, at);
  stem[16] = static_cast<BYTE>(code);
  stem[17] = static_cast<BYTE>(dots);
  stem[18] = static_cast<BYTE>(stemFlags & 0x0f);
  stem[20] = static_cast<BYTE>(beamed ? beamValue : 0);
  // Byte 16 of a column counts its stem groups and must grow with each one added.
  R(a.st, column)[16]++;
  StaveCountStemVoice(a.st, at, 0);
  if (beamed) {
    BYTE* beam = R(a.st, at + 28);
    int l = BoxL(stem), t = BoxT(stem), r = BoxR(stem) + 50, b = BoxB(stem);
    const int q = (b - t) / 4;
    if (stem[18] & 0x08)
      b = t + q;
    else
      t = b - q;
    SetBox(beam, l, t, r, b);
  }
  if (bNote) {
    BYTE* note = R(a.st, noteAt);
    // Adding 16 raises the note count in the high nibble by one and leaves the stem flags alone.
    stem[18] = static_cast<BYTE>(stem[18] + 16);
    note[9] = static_cast<BYTE>(StaveStepFromY(s, 0, POINT{x, y}));
    note[14] = 85;
    note[15] = 85;
    if (ScoreLayout().IsInsertToneOn()) note[17] |= 1;
    StaveSetNoteVoice(a.st, at, 0);
    WrW(stem, rec::kBox, x - 4);
    WrW(stem, rec::kBox + 4, x + 4);
    ArrangeOnRow3(s, at);
  } else {
    SetBox(stem, x - 4, y - 4, x + 4, y + 4);
  }
  a = Get(s, 0);
  R(a.st, at)[rec::kFlags] |= 0x08;
  WrW(a.pos, cur::kPosObject, column);
  WrW(a.pos, cur::kPosStem, at);
  SetCur(a.pos, column);
  ScoreLayout().RelinkLyrics(s, 0);
  ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, column);
  return static_cast<DWORD>(column);
}

// Adds a note to an existing stem group near the page point. A nonzero bCode accepts only a group
// of that code. Returns the column offset, or 0xffff without a change when no group fits or the
// step is already taken.
DWORD StaveAddChordNote(ScoreRoot* s, POINT page, int bCode) {
  At a = Get(s, 0);
  if (!a || !InSystemX(s, page)) return 0xffff;
  const int h = H(a.st);
  const int x = page.x - Left(a.st), y = page.y - Top(a.st);
  // The column whose x range holds the point, its box grown up and down.
  int column = -1, prev = -1, next = -1, prevSeen = -1;
  for (int off = 0; off <= Last(a.st);) {
    const BYTE* r = R(a.st, off);
    const int size = GetObjectSize(r);
    if (size == 0) break;
    // Runs one object past the hit, so the neighbours on both sides of the column are known as
    // well.
    if (column >= 0) {
      next = off;
      break;
    }
    if (IsColumn(r) && BoxL(r) <= x && x < BoxR(r)) {
      column = off;
      prev = prevSeen;
    }
    prevSeen = off;
    off += size;
  }
  if (column < 0) return 0xffff;
  auto grown = [&](int off, int by) {
    const BYTE* r = R(a.st, off);
    int t = BoxT(r) - by, b = BoxB(r) + by;
    if (by == h) {
      const int more = (h + 1) / 2;
      const int times = bCode ? 2 : (b - t < (3 * h) / 2 ? 1 : 0);
      // A nonzero bCode widens the reach by about one more stave height on each side: for a height
      // of 32, 2 * 16 on top of the 32 already added.
      t -= times * more;
      b += times * more;
    }
    const int pageTop = -Top(a.st), pageBottom = g_pPageImage->nHeight - Top(a.st);
    return std::make_pair(std::max(t, pageTop), std::min(b, pageBottom));
  };
  auto holds = [&](std::pair<int, int> tb) { return tb.first <= y && y < tb.second; };
  int target = -1;
  // The column under the point comes first; a neighbour is tried only when the point is outside
  // the first one's grown height.
  if (holds(grown(column, h))) {
    target = column;
  } else if (prev > 0 && holds(grown(prev, (3 * h) / 2))) {
    target = prev;
  } else if (next > 0 && R(a.st, RdS(a.pos, cur::kPosRecord))[3] == '-' && holds(grown(next, h))) {
    target = next;
  }
  if (target < 0 || !IsColumn(R(a.st, target))) return 0xffff;
  WrW(a.pos, cur::kPosObject, target);
  const DWORD stemOff = StaveSelectStemGroupAt(s, 0, POINT{x, y}, bCode);
  if (stemOff == 0) return 0xffff;
  const int stemAt = static_cast<int>(stemOff);
  const BYTE* stem = R(a.st, stemAt);
  const int count = stem[18] >> 4;
  // Only groups with one to seven notes take another. A group without notes does not become a
  // chord, and eight is the most a chord holds.
  if (count >= 8 || count == 0 || (bCode && bCode != stem[16])) return 0xffff;
  int cross = 0;
  const int step = StaveStepAtPoint(s, page, &cross);
  // Shifted like EffectiveStep, so the slot search compares like with like: step 130 on the stave
  // above is looked up as 194. The note itself stores the plain step and the cross-stave bits
  // separately.
  const BYTE eff = static_cast<BYTE>(cross == 0x20 ? step + 64 : cross == 0x10 ? step - 64 : step);
  const DWORD slot = StaveFindNoteSlot(s, 0, eff);
  if (slot == 0) return 0xffff;
  if (!InsertAt(s, 0, static_cast<int>(slot), REC_NOTE)) return 0xffff;
  // The stem and the column lie in front of the new note, so their offsets still hold after the
  // insert; the pointers do not.
  a = Get(s, 0);
  BYTE* note = R(a.st, static_cast<int>(slot));
  BYTE* sr = R(a.st, stemAt);
  sr[18] = static_cast<BYTE>(sr[18] + 16);
  note[9] = static_cast<BYTE>(step);
  note[10] = static_cast<BYTE>(cross);
  note[14] = 85;
  note[15] = 85;
  if (ScoreLayout().IsInsertToneOn()) note[17] |= 1;
  if (cross) AdjustCrossStaffCount(s, 0, 0, cross);
  a = Get(s, 0);
  const int grow = (h + 4) >> 3;
  // Stem and column boxes are both stretched to take in a small square around the point, 4 to each
  // side for a stave height of 32, so that later searches by point find the new note.
  for (int off : {stemAt, target}) {
    BYTE* r = R(a.st, off);
    SetBox(r, std::min(BoxL(r), x - grow), std::min(BoxT(r), y - grow), std::max(BoxR(r), x + grow),
           std::max(BoxB(r), y + grow));
  }
  ArrangeOnRow3(s, stemAt);
  a = Get(s, 0);
  WrW(a.pos, cur::kPosObject, target);
  WrW(a.pos, cur::kPosStem, stemAt);
  ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, target);
  return static_cast<DWORD>(target);
}

// ---------------------------------------------------------------------------------------------------------------
// Notes under a point, moving a note, records after a note, whole-measure columns.

namespace {

// The x that parts left heads from right ones. For an up stem it moves right by one stave space,
// and by a little more for codes below 4: at a height of 32 by 8 or by 10.
int StemX(const BYTE* st, const BYTE* stem) {
  const int h = H(st);
  int x = BoxL(stem) + RdS(stem, rec::kHalfWidth);
  if (Dir(stem) == 'u') {
    x += (h + 2) >> 2;
    if (stem[16] < 4) x += ((h + 16) >> 5) + ((h + 32) >> 6);
  }
  return x;
}

// Looks for the note under the point in one column; fills note and stem offsets.
bool NoteInColumn(ScoreRoot* s, BYTE* st, int column, POINT page, int* noteOut, int* stemOut) {
  const int x = page.x - Left(st);
  // The point is read three times, with no preference, with the stave below and with the stave
  // above. Between staves these readings can differ, and a note matching any of them counts as
  // hit.
  int steps[3], crosses[3] = {0, 0x10, 0x20};
  for (int i = 0; i < 3; ++i) {
    int c = crosses[i];
    const int raw = StaveStepAtPoint(s, page, &c);
    steps[i] = static_cast<BYTE>(c == 0x20 ? raw + 64 : c == 0x10 ? raw - 64 : raw);
  }
  int nearRaw = 0;
  {
    int c = 0x20;
    nearRaw = StaveStepAtPoint(s, page, &c);
  }
  int best = -1, bestStem = -1, bestDist = 2;
  for (int stem : Stems(st, column)) {
    const BYTE* sr = R(st, stem);
    // Only heads on the point's side of the stem can match, which tells apart two heads a step
    // apart in one chord.
    const BYTE side = x > StemX(st, sr) ? 0x80 : 0x40;
    for (int n : Notes(st, stem)) {
      const BYTE* nr = R(st, n);
      if (!(nr[10] & side)) continue;
      const int e = EffectiveStep(nr);
      if (e == steps[0] || e == steps[1] || e == steps[2]) {
        *noteOut = n;
        *stemOut = stem;
        return true;
      }
      const int d = std::abs(static_cast<int>(nr[9]) - nearRaw);
      // Without an exact hit, the nearest note at most one step away is taken, the first one on a
      // tie.
      if (d <= 1 && d < bestDist) best = n, bestStem = stem, bestDist = d;
    }
  }
  if (best < 0) return false;
  *noteOut = best;
  *stemOut = bestStem;
  return true;
}

// Shared search of the two public functions below. With anyColumn false only the column at
// kPosObject is tested, so it must have been selected before. A hit sets object, stem and note
// position together; a miss leaves them unchanged.
DWORD FindNote(int row, POINT page, bool anyColumn) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  At a = Get(s, row);
  if (!a) return 0xffff;
  const int h = H(a.st);
  const int x = page.x - Left(a.st), y = page.y - Top(a.st);
  auto test = [&](int column) {
    const BYTE* c = R(a.st, column);
    if (!(BoxL(c) <= x && x < BoxR(c) && BoxT(c) - h / 4 <= y && y < BoxB(c) + h / 4)) return false;
    int note, stem;
    if (!NoteInColumn(s, a.st, column, page, &note, &stem)) return false;
    WrW(a.pos, cur::kPosObject, column);
    WrW(a.pos, cur::kPosStem, stem);
    WrW(a.pos, cur::kPosNote, note);
    SetCur(a.pos, note);
    return true;
  };
  if (!anyColumn) {
    const int column = RdS(a.pos, cur::kPosObject);
    if (column < 0 || column > Last(a.st) || !IsColumn(R(a.st, column))) return 0xffff;
    return test(column) ? RdW(a.pos, cur::kPosNote) : 0xffff;
  }
  for (int off = 0; off <= Last(a.st);) {
    const int size = GetObjectSize(R(a.st, off));
    if (size == 0) break;
    if (IsColumn(R(a.st, off)) && test(off)) return RdW(a.pos, cur::kPosNote);
    off += size;
  }
  return 0xffff;
}

}  // namespace

DWORD StaveFindNoteInColumn(int row, POINT page) { return FindNote(row, page, false); }
DWORD StaveFindNoteAt(int row, POINT page) { return FindNote(row, page, true); }

// Moves the note under one page point to the step under another. Returns the column offset, 0xffff
// when there is no note or the step would not change, and 0 when the chord cannot take the note.
// It works on the current score only, because the note search does.
DWORD StaveMoveNote(ScoreRoot* s, POINT from, POINT to) {
  At a = Get(s, 0);
  if (!a || s != GetCurrentScoreRoot(GetCurrentScore())) return 0xffff;
  if (StaveFindColumnAt(s, 0, from) == 0xffff) return 0xffff;
  if (StaveFindNoteAt(0, from) == 0xffff) return 0xffff;
  const int column = RdS(a.pos, cur::kPosObject), stem = RdS(a.pos, cur::kPosStem);
  const int noteOff = RdS(a.pos, cur::kPosNote);
  BYTE* note = R(a.st, noteOff);
  const int oldCross = note[10] & 0x30;
  // The old stave goes in as the preference, so a note already on a neighbouring stave stays with
  // it while the target lies between the two.
  int cross = oldCross;
  const int step = StaveStepAtPoint(s, to, &cross);
  const BYTE newEff = static_cast<BYTE>(cross == 0x20 ? step + 64 : cross == 0x10 ? step - 64 : step);
  const BYTE oldEff = EffectiveStep(note);
  if (newEff == oldEff) return 0xffff;
  std::vector<int> notes = Notes(a.st, stem);
  int moving = -1;
  for (int n : notes)
    if (EffectiveStep(R(a.st, n)) == oldEff) {
      moving = n;
      break;
    }
  if (moving < 0) return 0xffff;
  note = R(a.st, moving);
  // Ids are collected rather than offsets, since taking the note out shifts or removes these
  // records. The ties are deleted by id once the note is in its new place.
  std::vector<int> ties;
  if (note[11]) {
    for (int k = moving + note[rec::kSize]; ties.size() < 2 && k <= Last(a.st); k += R(a.st, k)[rec::kSize]) {
      const BYTE* t = R(a.st, k);
      if (!(IsTag(t, "tieb") || IsTag(t, "tie-")) || t[rec::kSize] == 0) break;
      ties.push_back(RdW(t, 16));
    }
  }
  if (ScoreLayout().IsInsertToneOn()) note[17] |= 1;
  if (notes.size() > 1) {
    // The slot is found before the note leaves its place, so a taken step leaves the chord as it was.
    for (int n : notes)
      if (n != moving && EffectiveStep(R(a.st, n)) == static_cast<BYTE>(step)) return 0;
  }
  if (notes.size() > 1) {
    // The note goes out and comes back in: when putting it in again would have to grow a stream that cannot
    // grow, the move is refused here, before anything has changed.
    const int group = NoteGroupSize(R(a.st, moving));
    if (RdW(a.st, stv::kFree) + group < static_cast<int>(stv::kGrowReserve)) {
      if (!GrowStaveStream(s, 0)) return 0;
      a = Get(s, 0);
    }
  }
  // Comes after the refusals above, so a refused move leaves the cross-stave count unchanged.
  if (cross != oldCross) AdjustCrossStaffCount(s, 0, oldCross, cross);
  a = Get(s, 0);
  // A single note has no order to keep and is changed in place.
  if (notes.size() == 1) {
    note = R(a.st, moving);
    note[9] = static_cast<BYTE>(step);
    note[10] = static_cast<BYTE>((note[10] & ~0x30) | cross);
  } else {
    BYTE copy[18];
    std::memcpy(copy, R(a.st, moving), 18);
    const BYTE oldStep = copy[9], oldHead = copy[10];
    copy[9] = static_cast<BYTE>(step);
    copy[10] = static_cast<BYTE>((copy[10] & ~0x30) | cross);
    // Only the 18 bytes of the note itself come back, not the records behind it, so byte 11, which
    // announces ties, is cleared.
    copy[11] = 0;
    RemoveAt(s, 0, moving, NoteGroupSize(R(a.st, moving)));
    a = Get(s, 0);
    // The count must drop before the slot search: the size of the stem group follows from it, and
    // with the old count the walk would run past the end of the group.
    R(a.st, stem)[18] = static_cast<BYTE>(R(a.st, stem)[18] - 16);
    WrW(a.pos, cur::kPosStem, stem);
    const DWORD slot = StaveFindNoteSlot(s, 0, step);
    if (slot == 0 || !InsertAt(s, 0, static_cast<int>(slot), REC_NOTE)) {
      // Cannot happen after the checks above; the note goes back where it was when there is room for it.
      if (InsertAt(s, 0, moving, REC_NOTE)) {
        a = Get(s, 0);
        std::memcpy(R(a.st, moving), copy, 18);
        R(a.st, moving)[9] = oldStep;
        R(a.st, moving)[10] = oldHead;
        R(a.st, stem)[18] = static_cast<BYTE>(R(a.st, stem)[18] + 16);
      }
      return 0;
    }
    a = Get(s, 0);
    std::memcpy(R(a.st, static_cast<int>(slot)), copy, 18);
    R(a.st, stem)[18] = static_cast<BYTE>(R(a.st, stem)[18] + 16);
  }
  ArrangeOnRow3(s, stem);
  for (int id : ties) ScoreLayout().DeleteTie(s, id);
  ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, column);
  return static_cast<DWORD>(column);
}

// Puts a record behind the note under the page point, after everything already attached to that
// note, in the current score. Returns the offset of the new record, not of its column.
DWORD StaveInsertRecordAfterAt(POINT page, int size, int type) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  if (type < 0 || type >= kRecordTypeCount || size < 8) return 0xffff;
  const DWORD note = StaveFindNoteAt(0, page);
  if (note == 0xffff) return 0xffff;
  At a = Get(s, 0);
  const int at = static_cast<int>(note) + NoteGroupSize(R(a.st, static_cast<int>(note)));
  SetCur(a.pos, at);
  if (!InsertRecordHere(s, 0, size, type)) return 0xffff;
  ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, at);
  return static_cast<DWORD>(at);
}

// Puts a whole-measure column into the measure at the point on each stave of the system. A first
// pass checks all staves and measures the free width, a second one inserts, so a measure occupied
// on one stave refuses the whole call before anything has changed. Both passes move row 0 from
// stave to stave; the stave selected at the start is selected again afterwards.
DWORD StaveInsertChordColumn(ScoreRoot* s, POINT page, int code, int shift) {
  At a = Get(s, 0);
  if (!a) return 0xffff;
  const int first = Index(s, 0, 3);
  const int n = static_cast<int>(GetStaveCount(s, 0));
  bool refused = false;
  int rightBound = 0, largestRight = 1;
  for (int k = 0; k < n; ++k) {
    if (!SelectStave(s, 0, k)) return 0xffff;
    a = Get(s, 0);
    const int x = page.x - Left(a.st);
    if (!StaveFindObjectAtX(s, 0, x)) {
      refused = true;
      continue;
    }
    const int at = RdS(a.pos, cur::kPosObject);
    // These two lists name what may stand in an otherwise empty measure. Clefs and signatures are
    // allowed only in front of the point; a chord column on either side refuses the insert.
    auto passForward = [](const BYTE* r) {
      const int t = GetRecordType(r);
      return (t >= 21 && t <= 30) || t == REC_TEXT || t == REC_SEND;
    };
    auto passBackward = [](const BYTE* r) {
      const int t = GetRecordType(r);
      return (t >= 21 && t <= 30) || t == REC_TEXT || t == REC_CLEF || t == REC_KYSG || t == REC_TMSG || t == REC_SBEG;
    };
    // Without a barline to the right, the measure ends 2 short of the stave's right edge.
    int bound = RdS(a.st, stv::kRect + 4) - Left(a.st) - 2;
    for (int o = at; o >= 0 && o <= Last(a.st); o = o + GetObjectSize(R(a.st, o))) {
      const BYTE* r = R(a.st, o);
      if (GetObjectSize(r) == 0) break;
      if (IsTag(r, "barl")) {
        bound = BoxL(r);
        break;
      }
      if (!passForward(r)) refused = true;
      if (IsTag(r, "send")) break;
    }
    // Backward: every object from the previous barline up to x.
    int lastBar = 0;
    for (int o = 0; o < at; o += GetObjectSize(R(a.st, o))) {
      if (GetObjectSize(R(a.st, o)) == 0) break;
      if (IsTag(R(a.st, o), "barl")) lastBar = o;
    }
    // The previous barline bounds the measure on the left too; without it a column in any measure but the
    // first would land left of its own measure.
    int widest = std::max(1, IsTag(R(a.st, lastBar), "barl") ? BoxR(R(a.st, lastBar)) : 1);
    for (int o = lastBar; o < at; o += GetObjectSize(R(a.st, o))) {
      const BYTE* r = R(a.st, o);
      if (GetObjectSize(r) == 0) break;
      if (IsTag(r, "barl") && o == lastBar) continue;
      if (!passBackward(r)) refused = true;
      // Clefs and signatures at the start of the measure push the left limit to their right edge,
      // so the column is centred in the space that is really free.
      if (IsTag(r, "clef") || IsTag(r, "kysg") || IsTag(r, "tmsg")) widest = std::max(widest, BoxR(r));
    }
    rightBound = bound;
    largestRight = std::max(largestRight, widest);
  }
  if (refused) {
    SelectStave(s, 0, first);
    return 0xffff;
  }
  // One x serves all staves, which keeps the columns aligned: limits of 100 and 400 give 250.
  const int cx = (rightBound + largestRight) / 2;
  int firstColumn = -1;
  for (int k = 0; k < n; ++k) {
    SelectStave(s, 0, k);
    a = Get(s, 0);
    const int y = page.y - Top(a.st);
    if (!InsertRecordAtX(s, 0, cx, 24, REC_VRTE)) continue;
    a = Get(s, 0);
    const int column = RdS(a.pos, cur::kPosRecord);
    if (!InsertAt(s, 0, column + 24, REC_STEM)) {
      // A column must not stay without a stem group, so it is taken out again; the other staves
      // are still handled.
      RemoveAt(s, 0, column, 24);
      continue;
    }
    a = Get(s, 0);
    BYTE* c = R(a.st, column);
    BYTE* st = R(a.st, column + 24);
    // Column and stem start as an empty box at one point, before the layout call. The shift moves
    // only the boxes; the place in the stream was found with cx itself.
    SetBox(c, cx - shift, y, cx - shift, y);
    SetBox(st, cx - shift, y, cx - shift, y);
    st[16] = static_cast<BYTE>(code);
    c[16] = 1;
    StaveCountStemVoice(a.st, column + 24, 0);
    ScoreLayout().LayoutChordColumn(s, column);
    WrW(a.pos, cur::kPosObject, column);
    StaveSelectStemGroup(s, 0, 0);
    ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, column);
    // The result is the offset on the stave that was selected at the start, so it is 0xffff when
    // the insert failed there, even if other staves got their column.
    if (k == first) firstColumn = column;
  }
  SelectStave(s, 0, first);
  NumberMeasures(s, Index(s, 0, 0));
  return firstColumn >= 0 ? static_cast<DWORD>(firstColumn) : 0xffff;
}
