/*
 * Turns tempo notation and stored tempo records into one ordered point list that can be asked for
 * the tempo changes in a range of measures. Attaching a score first detaches from the old one,
 * takes over the root's block, unpacks its points and then, if asked, walks the staves to add
 * points from their marks. The walk keeps a running position, places a mark by interpolating
 * between the positional records around it, and hands finished spans to the ramp builder. The list
 * must stay in position order, because lookups stop at the first later point. The index from
 * measure to first point is not kept up by insertion or deletion, so it has to be rebuilt after a
 * batch of changes. Renumbering takes two calls, one before and one after the numbers change.
 */
#include "midi/convert/tempo_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/symbol_ref.h"

namespace tempo_point {
TempoPoint Read(const BYTE* b) {
  TempoPoint p;
  p.nMeasure = RdS(b, kMeasure);
  p.dX = RdD(b, kX);
  p.nValue = RdS(b, kValue);
  p.bFlags = b[kFlags];
  return p;
}
// The target must have room for kSize bytes. The reserved byte is zeroed so that a packed block
// does not carry leftovers from earlier contents.
void Write(BYTE* b, const TempoPoint& p) {
  WrW(b, kMeasure, p.nMeasure);
  WrD(b, kX, p.dX);
  WrW(b, kValue, p.nValue);
  b[kFlags] = p.bFlags;
  b[kReserved] = 0;
}
}  // namespace tempo_point

namespace {

using namespace tempo_point;

// Offsets passed around in this file count from the start of the record area, not from the start
// of the stave block.
BYTE* RecordAt(BYTE* stave, int offset) { return stave + stv::kRecords + offset; }
int LastOffset(const BYTE* stave) { return RdW(stave, stv::kLastRecord); }
int StaveWidth(const BYTE* stave) { return RdS(stave, stv::kRect + 4) - RdS(stave, stv::kRect); }
int BoxLeft(const BYTE* r) { return RdS(r, rec::kBox); }
int BoxRight(const BYTE* r) { return RdS(r, rec::kBox + 4); }
int Centre(const BYTE* r) { return (BoxLeft(r) + BoxRight(r)) / 2; }

// The offset of the object after the one at offset; -1 past the last record or at a broken size.
int NextObject(BYTE* stave, int offset) {
  // A size of zero or less would keep a walk on the same record for ever, so it ends the walk like
  // the end of the stave does. The record that starts exactly at the last offset is still
  // returned.
  const int size = GetObjectSize(RecordAt(stave, offset));
  const int next = offset + size;
  if (size <= 0 || next > LastOffset(stave)) return -1;
  return next;
}

bool IsSpanStart(const BYTE* r) { return IsTag(r, "ritt") || IsTag(r, "acct"); }
bool IsSpanEnd(const BYTE* r) { return IsTag(r, "rit^") || IsTag(r, "acc^"); }
bool IsMark(const BYTE* r) { return IsTag(r, "temp") || IsTag(r, "temk") || IsSpanStart(r) || IsSpanEnd(r); }

}  // namespace

int GrCt_TempoWordValue(const BYTE* record) {
  // Subtype 4 gives 120, subtype 0 is raised to 20, and subtype 11 (330) is cut to 300.
  if (!record) return 20;
  return std::clamp(30 * record[tempo_rec::kWordKind], 20, 300);
}

// ---------------------------------------------------------------------------------------------------------------

CGrCtTempoBuffer::CGrCtTempoBuffer(CKVXScore* score) {
  m_nDefault = 120;
  m_nMin = 20;
  m_nMax = 300;
  // One below the minimum tempo, so it cannot equal a tempo within the limits; ResetGraphicalRange
  // restores the same value as m_nMin - 1.
  m_nCurValue = 19;
  m_nRow = 0;
  m_pScoreRoot = nullptr;
  m_lpStave = nullptr;
  m_nFirstBarLn = m_nLastBarLn = -1;
  m_dwTolerance = 0;
  m_bEnabled = 1;
  if (score) AttachScore(score, TRUE);
  m_nCurveFirst = -1;
}

CGrCtTempoBuffer::~CGrCtTempoBuffer() { Detach(); }

bool CGrCtTempoBuffer::SamePosition(int m1, DWORD x1, int m2, DWORD x2) const {
  if (m1 != m2) return false;
  // The smaller value is taken from the larger because the positions are unsigned and the
  // difference would otherwise wrap. With the initial tolerance of 0, two positions match only on
  // the same tick.
  const DWORD d = x1 > x2 ? x1 - x2 : x2 - x1;
  return d <= m_dwTolerance;
}

bool CGrCtTempoBuffer::AtOrBefore(int m1, DWORD x1, int m2, DWORD x2) const {
  // Within one measure the tolerance widens the test: a first position up to that many ticks past
  // the second still counts as at it.
  return m1 < m2 || (m1 == m2 && x1 <= x2 + m_dwTolerance);
}

void CGrCtTempoBuffer::ResetGraphicalRange() {
  if (m_pCurve) m_pCurve->SetSize(0);
  m_lpStave = nullptr;
  m_nFirstBarLn = m_nLastBarLn = m_nCurveFirst = m_nCurveLast = -1;
  m_dwScorePos = static_cast<DWORD>(-1);
  m_nCurValue = static_cast<SHORT>(m_nMin - 1);
}

// The block stays with the score root, which frees it.
void CGrCtTempoBuffer::Detach() {
  // m_pScore is left as it is, which lets AttachScore set it before calling here. The block is
  // only forgotten: the handle and pointer are dropped without an unlock or a free.
  if (m_lpStave) ResetGraphicalRange();
  m_aPoints.clear();
  m_hBuffer = 0;
  m_pBuffer = nullptr;
  m_nBufferSize = 0;
  m_pScoreRoot = nullptr;
}

DWORD CGrCtTempoBuffer::MeasureLength(int measure) const {
  // A lookup with find leaves the map unchanged, where operator[] would add an entry for an
  // unknown measure. Callers must cope with a length of 0.
  const auto it = m_mapMeasureLength.find(measure);
  return it == m_mapMeasureLength.end() ? 0 : it->second;
}

int CGrCtTempoBuffer::PrepareCurve() {
  CGrCtBuffer::PrepareCurve();
  // Only a curve view sets a stave and a measure range; without them there is nothing to map.
  if (!m_lpStave || m_nFirstBarLn < 0 || m_nLastBarLn < 0) return 0;
  return 0;
}

int CGrCtTempoBuffer::ResizeBlock(int bytes) {
  if (!m_pScore) return 0;
  ScoreRoot* s = m_pScore->Current();
  if (!s) return 0;
  const int ok = CGrCtBuffer::ResizeBlock(bytes);
  // Resizing can change the handle, so the root's copies of handle, lock mark and size are brought
  // into line at once, whatever the base call returned. The root's pointer field gets the handle,
  // not an address: it serves as a nonzero mark that the block has a pointer.
  BYTE* raw = ScoreRootBytes(s);
  WrD(raw, root::kTempoDataHandle, m_hBuffer);
  WrD(raw, root::kTempoDataPointer, m_pBuffer ? m_hBuffer : 0);
  WrW(raw, root::kTempoDataSize, m_nBufferSize);
  return ok;
}

// ---------------------------------------------------------------------------------------------------------------

void CGrCtTempoBuffer::AttachScore(CKVXScore* score, BOOL build) {
  if (!score) return;
  m_pScore = score;
  // The old points and block fields must go before the new root is read. Detach also clears
  // m_pScoreRoot, so that member can be set only after this call.
  Detach();
  ScoreRoot* s = score->Current();
  m_pScoreRoot = s;
  if (!s) return;
  BYTE* raw = ScoreRootBytes(s);
  m_nDefault = static_cast<SHORT>(std::abs(static_cast<int>(RdS(raw, root::kTempo))));
  const HGLOBAL h = RdD(raw, root::kTempoDataHandle);
  // A zero pointer field means the root does not hold its lock yet. The block is then locked once
  // and the field marked, so a later attach to the same root does not add another lock.
  if (h && !RdD(raw, root::kTempoDataPointer) && GlobalLock(h)) WrD(raw, root::kTempoDataPointer, h);
  m_hBuffer = h;
  if (h && RdD(raw, root::kTempoDataPointer)) {
    // The score root holds the lock; the pointer is read without adding one.
    m_pBuffer = static_cast<BYTE*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  m_nBufferSize = RdS(raw, root::kTempoDataSize);
  LoadPoints(build);
}

void CGrCtTempoBuffer::LoadPoints(BOOL build) {
  if (!m_pScore) return;
  // Stored points are appended in block order without sorting, so the block has to be in position
  // order already, which is how PackPoints writes it. Points from the notation go in afterwards
  // through InsertPoint, where one that falls on a stored point takes its place in the list.
  m_aPoints.clear();
  if (m_pBuffer && m_nBufferSize > 0) {
    // The size comes from the file: only whole records inside the block are read.
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(m_nBufferSize), GlobalSize(m_hBuffer));
    // A trailing part of a record is ignored: a block of 25 bytes yields two points and the last 5
    // bytes are not read.
    for (std::size_t off = 0; off + kSize <= size; off += kSize) m_aPoints.push_back(Read(m_pBuffer + off));
  }
  if (build) {
    ScoreRoot* s = m_pScore->Current();
    if (s) {
      // The loops below move cursor row 0, so its state is captured before StartCursor touches it.
      CScoreCursorState saved(m_pScore, 0, FALSE);
      StartCursor(s, 0);
      for (DWORD a = SelectScorePart(s, 0, 0); LOWORD(a); a = SelectScorePart(s, 0, SELECT_NEXT))
        for (DWORD b = SelectPage(s, 0, 0); LOWORD(b); b = SelectPage(s, 0, SELECT_NEXT))
          for (DWORD c = SelectSystem(s, 0, 0); LOWORD(c); c = SelectSystem(s, 0, SELECT_NEXT))
            for (DWORD d = SelectStave(s, 0, 0); LOWORD(d); d = SelectStave(s, 0, SELECT_NEXT))
              BuildFromStaff(RowStave(s, 0), 0, TRUE, -1, -1);
    }
  }
  // Needed without build as well, since the list was just replaced and the old index would point
  // into the previous one.
  RebuildMeasureIndex();
}

int CGrCtTempoBuffer::InsertPoint(const TempoPoint& p, BOOL adjust) {
  // A linear scan from the front. The measure index is not updated here, so callers that insert
  // must run RebuildMeasureIndex before anything looks a measure up.
  for (std::size_t i = 0; i < m_aPoints.size(); ++i) {
    TempoPoint& q = m_aPoints[i];
    if (SamePosition(q.nMeasure, q.dX, p.nMeasure, p.dX)) {
      // The whole point is replaced, flags included, so its kind and part change with its value.
      // The -1 tells the caller that the list did not grow.
      q = p;
      return -1;
    }
    // Equal positions were dealt with above, so this finds the first point that lies later. With
    // points at ticks 0 and 480 of a measure, a new one at 240 passes the first and goes in at
    // index 1.
    if (AtOrBefore(p.nMeasure, p.dX, q.nMeasure, q.dX)) {
      m_aPoints.insert(m_aPoints.begin() + static_cast<std::ptrdiff_t>(i), p);
      const int index = static_cast<int>(i);
      if (adjust) {
        // The curve bounds are indexes into this list, so those at or behind the new point move up
        // by one to keep naming the same points. Appending at the end needs no such shift.
        if (m_nCurveFirst >= index) ++m_nCurveFirst;
        if (m_nCurveLast >= index) ++m_nCurveLast;
      }
      return index;
    }
  }
  m_aPoints.push_back(p);
  return static_cast<int>(m_aPoints.size()) - 1;
}

int CGrCtTempoBuffer::ValueAt(int measure, DWORD position) const {
  int value = m_nDefault;
  for (const TempoPoint& p : m_aPoints) {
    // Stopping at the first later point is right only because the list is sorted. A position
    // before the first point gets the default tempo.
    if (!AtOrBefore(p.nMeasure, p.dX, measure, position)) break;
    value = p.nValue;
  }
  return value;
}

// ---------------------------------------------------------------------------------------------------------------
// Points from the notation of one stave.

void CGrCtTempoBuffer::InterpolatePosition(const StavePosition& last, const StavePosition& next, int xMark,
                                           int* measure, DWORD* position) {
  *measure = last.nMeasure;
  *position = last.dX;
  // When the next record is not later in time, or sits at the same x, there is nothing to
  // interpolate and the mark takes the position of the last record. The x test also keeps the
  // divisions below from dividing by zero.
  const bool nextAfter = next.nMeasure > last.nMeasure || (next.nMeasure == last.nMeasure && next.dX > last.dX);
  if (!nextAfter || next.x == last.x) return;
  // A mark centred outside its two neighbours (boxes are ordered by their left edge) stays between them.
  xMark = std::clamp(xMark, std::min(last.x, next.x), std::max(last.x, next.x));
  const int span = next.x - last.x;
  // Half the span is added before dividing so that the result is rounded instead of cut.
  const double half = static_cast<double>(span / 2);
  if (last.nMeasure == next.nMeasure) {
    // The tick difference is widened to a signed type before the arithmetic. With records at x 100
    // (tick 0) and x 200 (tick 480), a mark at x 130 gives (480 * 30 + 50) / 100 = 144.5, cut to
    // tick 144.
    const double dX =
        (static_cast<double>(static_cast<long long>(next.dX) - static_cast<long long>(last.dX)) * (xMark - last.x) +
         half) /
            span +
        last.dX;
    *position = static_cast<DWORD>(static_cast<long long>(std::trunc(dX)));
    return;
  }
  // Without a measure length the split into measure and remainder would divide by zero, so the
  // mark stays at the last record.
  if (last.dwLength == 0) return;
  // Across a barline both positions are turned into ticks counted from the start of the walk. Take
  // a measure of 1920 ticks at offset 5760, the last column at tick 1440 and the next barline at
  // 7680: a mark halfway lands on 7440, which is 1680 ticks into the same measure. A mark right at
  // the barline gives 1920, which becomes the next measure at tick 0.
  const long long p1 = static_cast<long long>(last.dwOffset) + last.dX;
  const long long p2 = static_cast<long long>(next.dwOffset) + next.dX;
  const long long p =
      static_cast<long long>(std::trunc((static_cast<double>(p2 - p1) * (xMark - last.x) + half) / span + p1));
  const DWORD fromMeasureStart = static_cast<DWORD>(p - static_cast<long long>(last.dwOffset));
  *measure = last.nMeasure + static_cast<int>(fromMeasureStart / last.dwLength);
  *position = fromMeasureStart % last.dwLength;
}

void CGrCtTempoBuffer::BuildFromStaff(BYTE* stave, int row, BOOL generate, int fromMeasure, int toMeasure) {
  // A null stave and a row of -1 stand for the controller's own stave and row. The lengths and
  // span tables belong to a single stave, so a span that starts on one stave is not joined to an
  // end on another.
  if (!stave) stave = m_lpStave;
  if (row == -1) row = m_nRow;
  if (!stave || !m_pScore) return;
  ScoreRoot* s = m_pScore->Current();
  if (!s) return;
  const int staveIndex = static_cast<SHORT>(LOWORD(GetStaveIndex(s, row)));
  if (staveIndex < 0) return;
  // The other mode maps points onto a curve view's stave, which nothing in the system opens.
  if (!generate) return;
  const int part = m_pScore->GetStavePart(row, staveIndex);
  // Lengths from an earlier stave must not leak into this one, because AddRamp reads this map
  // while the walk is still running.
  m_mapMeasureLength.clear();
  const int width = StaveWidth(stave);
  const int last = LastOffset(stave);
  // The walk starts at the second object. A stave with a single record has nothing to place.
  const int first = NextObject(stave, 0);
  if (first < 0) return;

  StavePosition cur;
  cur.nMeasure = m_nFirstBarLn;
  // A stave that does not open with a barline starts inside a measure. A barline carries the
  // number of the measure it opens, so if the first one found says 8, the records before it belong
  // to measure 7.
  if (!IsTag(RecordAt(stave, first), "barl")) {
    int off = first;
    while (off >= 0 && !IsTag(RecordAt(stave, off), "barl")) off = NextObject(stave, off);
    if (off < 0) return;
    cur.nMeasure = std::abs(static_cast<int>(RdS(RecordAt(stave, off), tempo_rec::kBarNumber))) - 1;
  }

  // The position of a positional record seen from the running position; with record set, the lengths of the
  // measures passed are kept.
  auto step = [&](const StavePosition& from, const BYTE* r, bool record) {
    StavePosition to = from;
    to.x = std::min(Centre(r), width);
    const bool bar = IsTag(r, "barl");
    if (bar || IsTag(r, "send")) {
      // A barline closes the running measure, so the length stored belongs to the measure being
      // left, not to the one being opened.
      if (record) m_mapMeasureLength[from.nMeasure] = from.dwLength;
      to.dX = 0;
      const int next = bar ? std::abs(static_cast<int>(RdS(r, tempo_rec::kBarNumber))) : m_nLastBarLn;
      // A jump in numbers counts as that many measures of the current length: going from 3 to 5
      // with 1920 ticks moves the offset by 3840. A number that does not rise leaves the offset
      // alone, which avoids a huge unsigned product.
      if (next > from.nMeasure) to.dwOffset = from.dwOffset + static_cast<DWORD>(next - from.nMeasure) * from.dwLength;
      to.nMeasure = next;
      if (bar) to.dwLength = RdD(r, tempo_rec::kBarLength);
    } else {
      to.dX = RdD(r, tempo_rec::kColumnTime);
    }
    return to;
  };
  // The range includes its start and excludes its end; -1 leaves that side open.
  auto inRange = [&](int m) { return (fromMeasure == -1 || m >= fromMeasure) && (toMeasure == -1 || m < toMeasure); };

  struct SpanStart {
    int nMeasure;
    DWORD dX;
    int offset;
  };
  std::map<WORD, int> seenStarts;         // identifier -> offset of every span start passed
  std::map<WORD, SpanStart> knownStarts;  // identifier -> position of the starts that were placed

  for (int off = first; off >= 0; off = NextObject(stave, off)) {
    BYTE* r = RecordAt(stave, off);
    if (IsTag(r, "barl") || IsTag(r, "send") || IsTag(r, "vrte")) {
      cur = step(cur, r, true);
      if (off == last) break;
      continue;
    }
    // Starts are noted before the range test, so an end mark inside the range can still find the
    // box of a start that lies before it.
    if (IsSpanStart(r)) seenStarts[RdW(r, tempo_rec::kSpanId)] = off;
    // The test uses the measure of the running position, before interpolation, which can still
    // push a mark into the following measure.
    if (!IsMark(r) || !inRange(cur.nMeasure)) continue;

    int value = 0, x = 0;
    WORD startId = 0;
    if (IsTag(r, "temp")) {
      value = GrCt_TempoWordValue(r);
      x = Centre(r);
    } else if (IsTag(r, "temk")) {
      CTempoMarkRef mark;
      mark.CreateDetached();
      // The copy is capped at 20 bytes whatever size the record's own size byte gives.
      std::memcpy(mark.GetRecord(), r, std::min<std::size_t>(r[rec::kSize], 20));
      value = mark.GetQuarterTempo();
      if (value < 0) continue;  // not a metronome mark of the record size
      x = Centre(r);
    } else if (IsSpanStart(r)) {
      x = BoxLeft(r);
    } else {
      // A span's end is placed by the right edge of its start record's box, not by its own box. If
      // no start with this identifier has been passed, x is 0, which interpolation then pulls to
      // the nearer of its two neighbours.
      startId = RdW(r, tempo_rec::kEndStartId);
      const auto it = seenStarts.find(startId);
      x = it == seenStarts.end() ? 0 : BoxRight(RecordAt(stave, it->second));
    }
    if (x < 1) x = 0;
    if (x > width) x = width;

    // Marks carry no time of their own, so the next barline or column is looked up as the
    // right-hand anchor. The search gives up at the last record.
    int nextOff = NextObject(stave, off);
    while (nextOff >= 0 && nextOff < last && !IsTag(RecordAt(stave, nextOff), "barl") &&
           !IsTag(RecordAt(stave, nextOff), "vrte"))
      nextOff = NextObject(stave, nextOff);
    if (nextOff < 0 || nextOff >= last) continue;  // nothing after it on its stave to place it against
    // A look ahead only: cur stays where it is and no length is recorded.
    const StavePosition next = step(cur, RecordAt(stave, nextOff), false);
    int measure = 0;
    DWORD position = 0;
    InterpolatePosition(cur, next, x, &measure, &position);

    if (IsTag(r, "temp") || IsTag(r, "temk")) {
      TempoPoint p;
      p.nMeasure = static_cast<SHORT>(measure);
      p.dX = position;
      p.nValue = static_cast<SHORT>(value);
      p.bFlags = GeneratedFlags(part, kMark);
      InsertPoint(p, TRUE);
    } else if (IsSpanStart(r)) {
      // The start is held until its end turns up, since the ramp needs both positions.
      knownStarts[RdW(r, tempo_rec::kSpanId)] = SpanStart{measure, position, off};
    } else {
      // This partial length stands until the walk passes the barline that closes the measure,
      // which then writes the full length.
      m_mapMeasureLength[measure] = position;
      const auto it = knownStarts.find(startId);
      // An end whose start was outside the range or could not be placed adds no ramp.
      if (it != knownStarts.end())
        AddRamp(part, it->second.nMeasure, it->second.dX, RecordAt(stave, it->second.offset), measure, position, r);
    }
  }
}

int CGrCtTempoBuffer::AddRamp(int part, int startMeasure, DWORD startPosition, const BYTE* startRecord, int endMeasure,
                              DWORD endPosition, const BYTE* /*endRecord*/) {
  // The ramp starts from the tempo in force at its start, so earlier marks must already be in the
  // list; the left-to-right walk sees to that within a stave. From 120, a "ritt" start aims at 42
  // and an "acct" start at 180 with style 4 or 42 with style 8. The limits hold the target: from
  // 40, 35 percent would be 14 and becomes 20. With another style the target stays at the starting
  // tempo.
  const int d = ValueAt(startMeasure, startPosition);
  int target = d;
  const auto slower = [&] { return std::max(static_cast<int>(std::trunc(d * 0.35)), static_cast<int>(m_nMin)); };
  if (IsTag(startRecord, "ritt")) {
    target = slower();
  } else if (IsTag(startRecord, "acct")) {
    const int style = RdW(startRecord, tempo_rec::kSpanStyle);
    if (style == 4) target = std::min(static_cast<int>(std::trunc(d * 1.5)), static_cast<int>(m_nMax));
    if (style == 8) target = slower();
  }

  // The distance in MIDI ticks, over the lengths the walk recorded; the end measure's entry holds the end.
  long long distance = 0;
  if (startMeasure == endMeasure) {
    if (startPosition > endPosition) return target;
    distance = static_cast<long long>(endPosition) - startPosition;
  } else if (startMeasure < endMeasure) {
    // The rest of the first measure, the full measures between and the part of the last one are
    // added up. From tick 960 of measure 2 to tick 480 of measure 4, with 1920 ticks each, that is
    // 960 + 1920 + 480 = 3360.
    distance = static_cast<long long>(MeasureLength(startMeasure)) - startPosition;
    for (int m = startMeasure + 1; m < endMeasure; ++m) distance += MeasureLength(m);
    distance += endPosition;
  } else {
    return target;
  }
  if (distance <= 0) return target;

  // Whole ticks only: 3360 gives steps of 336. Below 10 ticks the step is 0, so the ten points
  // share one position and each replaces the one before it.
  const long long stepTicks = distance / 10;
  int measure = startMeasure;
  long long x = startPosition;
  for (int i = 0; i < 10; ++i) {
    TempoPoint p;
    p.nMeasure = static_cast<SHORT>(measure);
    p.dX = static_cast<DWORD>(x);
    // The ten points sit at the start and after each of nine steps, so the change is split in
    // ninths, not tenths. A rise from 120 to 180 gives 120, 127, 133 and so on up to 180.
    p.nValue = static_cast<SHORT>(d + static_cast<int>(std::trunc(i * (target - d) * 0.1111111111111111 + 0.5)));
    p.bFlags = GeneratedFlags(part, kRampStep);
    InsertPoint(p, TRUE);
    // The rest of a step carries over the measures it passes; it never carries past the span's end measure, so
    // measures of no length cannot keep it going.
    long long rest = stepTicks;
    // With 1920 ticks in measure 2 and x at 1632, a step of 336 uses the 288 ticks left there and
    // goes on to tick 48 of measure 3. A step that ends exactly on the barline stays in the old
    // measure, because the test is a strict one.
    while (measure < endMeasure && x + rest > static_cast<long long>(MeasureLength(measure))) {
      rest -= static_cast<long long>(MeasureLength(measure)) - x;
      ++measure;
      x = 0;
    }
    x += rest;
  }
  // The end point sets the tempo back to the one before the ramp. Being inserted last, it also
  // replaces a point already at that position.
  TempoPoint end;
  end.nMeasure = static_cast<SHORT>(endMeasure);
  end.dX = endPosition;
  end.nValue = static_cast<SHORT>(d);
  end.bFlags = GeneratedFlags(part, kMark);
  InsertPoint(end, TRUE);
  return target;
}

int CGrCtTempoBuffer::DeleteRange(int fromMeasure, int toMeasure, BOOL onlyGenerated, int part, int flag) {
  const auto goes = [&](const TempoPoint& p) {
    if (p.nMeasure < fromMeasure || p.nMeasure >= toMeasure) return false;
    if (onlyGenerated && Kind(p) == kStored) return false;
    // A point holds its part in four bits, so parts are compared modulo 16 and part 17 matches
    // points of part 1. A part of -1 switches this filter off.
    if (part != -1 && Part(p) != (part & 15)) return false;
    // GeneratedFlags leaves bit 7 clear, so a flag of 0 selects the points made by the stave walk.
    if (onlyGenerated && ((p.bFlags >> 7) & 1) != (flag ? 1 : 0)) return false;
    return true;
  };
  // The remaining points keep their order, but their indexes shift, so the measure index is out of
  // date until it is rebuilt.
  m_aPoints.erase(std::remove_if(m_aPoints.begin(), m_aPoints.end(), goes), m_aPoints.end());
  for (std::size_t i = 0; i < m_aPoints.size(); ++i)
    if (m_aPoints[i].nMeasure >= fromMeasure) return static_cast<int>(i);
  return -1;
}

void CGrCtTempoBuffer::ScanStaveRange(const BYTE* stave, int* first, int* last, int* hasSpan) {
  *first = *last = -1;
  *hasSpan = 0;
  if (!stave) return;
  BYTE* st = const_cast<BYTE*>(stave);
  bool columnBeforeFirst = false, columnAfterLast = false;
  for (int off = 0; off >= 0; off = NextObject(st, off)) {
    const BYTE* r = RecordAt(st, off);
    if (IsTag(r, "barl")) {
      const int n = std::abs(static_cast<int>(RdS(r, tempo_rec::kBarNumber)));
      // Barlines numbered 0 are left out of the range.
      if (n != 0) {
        *last = n;
        if (*first == -1) *first = n;
        columnAfterLast = false;
      }
    } else if (IsSpanStart(r)) {
      *hasSpan = 1;
    } else if (IsTag(r, "vrte")) {
      // Columns before the first numbered barline belong to a measure already running, and columns
      // after the last one show that its measure has content. The bounds are widened for both,
      // with the upper one exclusive: columns, barline 5, columns, barline 6, columns give 4 and
      // 7, covering measures 4 to 6.
      if (*first == -1) columnBeforeFirst = true;
      if (*last != -1) columnAfterLast = true;
    }
  }
  if (columnBeforeFirst && *first != -1) --*first;
  if (columnAfterLast && *last != -1) ++*last;
}

void CGrCtTempoBuffer::RebuildRange(BYTE* stave, int part, int row, int fromMeasure, int toMeasure, int flag) {
  if (!stave) return;
  int first, last, hasSpan;
  ScanStaveRange(stave, &first, &last, &hasSpan);
  if (hasSpan) {
    // A ramp reaches over measures: the stave's whole range is built again.
    fromMeasure = first;
    toMeasure = last;
  }
  // Deleting comes before building, or points of marks that are gone from the notation would stay
  // in the curve. Stored points are passed over here. The index comes last, once the list has
  // settled.
  DeleteRange(fromMeasure, toMeasure, TRUE, part, flag);
  BuildFromStaff(stave, row, TRUE, fromMeasure, toMeasure);
  RebuildMeasureIndex();
}

void CGrCtTempoBuffer::RebuildMeasureIndex() {
  m_mapMeasureFirst.clear();
  bool any = false;
  int highest = 0;
  for (std::size_t i = 0; i < m_aPoints.size(); ++i) {
    const int m = m_aPoints[i].nMeasure;
    // Only the first point of each new highest measure is entered, which relies on ascending
    // order. The any flag lets the first point in even when its measure is 0 or negative, which
    // highest alone would refuse.
    if (!any || m > highest) {
      m_mapMeasureFirst[m] = static_cast<int>(i);
      highest = m;
      any = true;
    }
  }
}

BOOL CGrCtTempoBuffer::NextChange(int part, int fromMeasure, int toMeasure, int* index, int* position, int* value,
                                  int* firstCall) {
  if (m_aPoints.empty()) return FALSE;
  // The first call reports the starting tempo and leaves position untouched. When reading starts
  // at measure 1 and the first point comes after its opening tick, the default applies and index
  // stays as it was, so that point is still found later. The firstCall flag is not cleared here;
  // the caller has to do that before asking for changes.
  if (*firstCall) {
    const TempoPoint& p = m_aPoints.front();
    if (fromMeasure == 1 && (p.nMeasure > 1 || p.dX > 0)) {
      *value = m_nDefault;
    } else {
      *value = p.nValue;
      *index = 0;
    }
    return TRUE;
  }
  // An index of -1 means no point has been reported yet. The search is set just before the
  // measure's first point, or at the head of the list if the measure has none, and the loop skips
  // the earlier measures.
  if (*index == -1) {
    const auto it = m_mapMeasureFirst.find(fromMeasure);
    *index = it == m_mapMeasureFirst.end() ? -1 : it->second - 1;
  }
  for (int i = *index + 1; i < static_cast<int>(m_aPoints.size()); ++i) {
    const TempoPoint& p = m_aPoints[static_cast<std::size_t>(i)];
    // The list is ordered, so the first point at or past the end of the range ends the search.
    if (p.nMeasure >= toMeasure) return FALSE;
    if (p.nMeasure < fromMeasure) continue;
    // Stored points apply to all parts, generated ones just to the part they came from, modulo 16.
    // The measure itself is not reported, so a caller that needs it should ask for one measure at
    // a time.
    if (Kind(p) == kStored || Part(p) == (part & 15)) {
      *position = static_cast<int>(p.dX);
      *value = p.nValue;
      *index = i;
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------------------------------------------
// Stored points and renumbering.

void CGrCtTempoBuffer::PackPoints() {
  int count = 0;
  // Ramp steps and marks are not packed, since they can be built again from the notation.
  for (const TempoPoint& p : m_aPoints) count += Kind(p) == kStored;
  // ResizeBlock also updates the root's handle and size. With no stored points the block is
  // resized to 0 bytes.
  if (!ResizeBlock(count * static_cast<int>(kSize)) || !m_pBuffer) return;
  int i = 0;
  for (const TempoPoint& p : m_aPoints)
    if (Kind(p) == kStored) Write(m_pBuffer + kSize * static_cast<std::size_t>(i++), p);
}

void CGrCtTempoBuffer::MovePointsOfMeasure(int oldNumber, int newNumber) {
  const auto it = m_mapMeasureFirst.find(oldNumber);
  if (it == m_mapMeasureFirst.end()) return;
  // A flag list as long as the point list means RemapMeasures is under way. Erasing would then
  // shift the indexes that the remaining moves depend on, so points are just flagged.
  const bool pending = m_removing.size() == m_aPoints.size() && !m_removing.empty();
  for (std::size_t i = static_cast<std::size_t>(it->second);
       i < m_aPoints.size() && m_aPoints[i].nMeasure == oldNumber;) {
    // Points of a measure that gets a higher number are renumbered; otherwise they are dropped.
    // Equal numbers would drop them too, so callers must filter those out, as RemapMeasures does.
    if (newNumber > oldNumber) {
      m_aPoints[i++].nMeasure = static_cast<SHORT>(newNumber);
    } else if (pending) {
      m_removing[i++] = true;
    } else {
      m_aPoints.erase(m_aPoints.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // During a remap the index has to keep describing the old numbering until the last measure has
  // moved.
  if (!pending) RebuildMeasureIndex();
}

void CGrCtTempoBuffer::RemapMeasures(int scorePart, BOOL before) {
  // Call this with before set while the old numbers still stand, then again with it clear once the
  // barlines carry the new ones. The barline identifier links the two walks, and a map entry holds
  // the old number in its upper 16 bits and the new one in its lower: measure 5 becoming 6 is
  // 0x00050006.
  if (before) {
    m_mapBarlineNumbers.clear();
    m_mapRepeatedBarlines.clear();
  }
  if (!m_pScore) return;
  ScoreRoot* s = m_pScore->Current();
  if (!s) return;
  std::map<WORD, int> newNumbers;  // after renumbering: identifier -> new number, 0 when seen twice
  {
    // Measure numbering works with row 3 around this call; it stands where it stood.
    CScoreCursorState keep(m_pScore, 3, FALSE);
    StartCursor(s, 3);
    if (!LOWORD(SelectScorePart(s, 3, scorePart))) return;
    for (DWORD b = SelectPage(s, 3, 0); LOWORD(b); b = SelectPage(s, 3, SELECT_NEXT))
      for (DWORD c = SelectSystem(s, 3, 0); LOWORD(c); c = SelectSystem(s, 3, SELECT_NEXT)) {
        // One stave per system is enough here, so just the first one is read.
        if (!LOWORD(SelectStave(s, 3, 0))) continue;
        BYTE* st = RowStave(s, 3);
        for (int off = 0; off >= 0; off = NextObject(st, off)) {
          const BYTE* r = RecordAt(st, off);
          if (!IsTag(r, "barl")) continue;
          const int n = RdS(r, tempo_rec::kBarNumber);
          const WORD id = RdW(r, tempo_rec::kBarId);
          // Bar handles are 0 when the engine was off and repeat across the tracks of different systems: such
          // keys cannot say which measure they belong to.
          if (n <= 0 || id == 0 || m_mapRepeatedBarlines.count(id)) continue;
          if (before) {
            if (m_mapBarlineNumbers.count(id)) {
              // The identifier is taken out and also remembered as repeated, or a third barline
              // with it would be entered as if it were new.
              m_mapBarlineNumbers.erase(id);
              m_mapRepeatedBarlines[id] = 1;
            } else {
              m_mapBarlineNumbers[id] = static_cast<DWORD>(n) << 16;
            }
          } else if (m_mapBarlineNumbers.count(id)) {
            // An identifier met twice in the second walk gets 0, and a number of 0 means its
            // measure is not moved. Identifiers unknown to the first walk are ignored.
            const auto seen = newNumbers.find(id);
            newNumbers[id] = seen == newNumbers.end() ? n : 0;
          }
        }
      }
  }
  if (before) return;
  for (const auto& [id, n] : newNumbers) {
    DWORD& entry = m_mapBarlineNumbers[id];
    entry = (entry & 0xffff0000u) | static_cast<WORD>(n);
  }
  // Every measure moves from where it stood before: each move starts at the index of the old numbering, and the
  // points of lowered measures leave the list only when all have moved.
  bool any = false;
  m_removing.assign(m_aPoints.size(), false);
  for (const auto& [id, entry] : m_mapBarlineNumbers) {
    const int oldNumber = static_cast<int>(entry >> 16), newNumber = static_cast<int>(entry & 0xffff);
    // A barline that was not met in the second walk still has 0 in its lower half, so the points
    // of its old measure stay where they are.
    if (!oldNumber || !newNumber || oldNumber == newNumber) continue;
    if (m_mapMeasureFirst.count(oldNumber)) any = true;
    MovePointsOfMeasure(oldNumber, newNumber);
  }
  std::vector<TempoPoint> moved;
  for (std::size_t i = 0; i < m_aPoints.size(); ++i)
    if (!m_removing[i]) moved.push_back(m_aPoints[i]);
  m_removing.clear();
  // When no measure with points was renumbered, the list and the packed block are left untouched.
  if (!any) return;
  // The list stays in position order with one point per position, the later one winning.
  std::stable_sort(moved.begin(), moved.end(), [](const TempoPoint& a, const TempoPoint& b) {
    return a.nMeasure < b.nMeasure || (a.nMeasure == b.nMeasure && a.dX < b.dX);
  });
  m_aPoints.clear();
  for (const TempoPoint& p : moved) {
    // After the stable sort, points at one position keep the order they had in the list, so
    // overwriting the back element lets the later one win.
    if (!m_aPoints.empty() && SamePosition(m_aPoints.back().nMeasure, m_aPoints.back().dX, p.nMeasure, p.dX))
      m_aPoints.back() = p;
    else
      m_aPoints.push_back(p);
  }
  RebuildMeasureIndex();
  // The stored points carry measure numbers, so the root's block must be written again or it would
  // keep the old ones.
  PackPoints();
}

// ---------------------------------------------------------------------------------------------------------------

void CGrCtTempoBuffer::Dump() {
  CString text;
  text.Format(
      "CGrCtTempoBuffer:\n  m_hBuffer = %X\n  m_pBuffer = %llX\n  m_pScore = %llX\n  m_lpStave = %llX\n"
      "  m_dwScorePos = %X\n  m_nFirstBarLn = %d    m_nLastBarLn = %d\n",
      static_cast<unsigned>(m_hBuffer), static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_pBuffer)),
      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_pScore)),
      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_lpStave)), static_cast<unsigned>(m_dwScorePos),
      m_nFirstBarLn, m_nLastBarLn);
  for (std::size_t i = 0; i < m_aPoints.size(); ++i) {
    const TempoPoint& p = m_aPoints[i];
    text.AppendFormat("[%d] nMeasure=%d  dX=%lu  nValue=%d  bFlags=%d\n", static_cast<int>(i), p.nMeasure,
                      static_cast<unsigned long>(p.dX), p.nValue, p.bFlags);
  }
  AfxMessageBox(text.c_str(), MB_OK);
}
