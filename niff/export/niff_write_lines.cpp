// Symbols spread over several chunks: slurs, trills and trill lines, octave signs and pedal lines, attached to
// the stems they belong to and tied together by IDs; and the lyric lines of the chord columns.
#include <string>

#include "niff/export/niff_records.h"
#include "niff/export/niff_writer.h"
#include "score/multi_line_text.h"
#include "score/symbol_ref.h"

namespace {

struct Curve {
  POINT p[4];
};
Curve CurveOf(const BYTE* r) {
  Curve c;
  // Point i takes its x at byte 20 + 4i and its y two bytes later, so P2 is read from bytes 28 and
  // 30.
  for (int i = 0; i < 4; ++i)
    c.p[i] = POINT{nrec::Short(r, nrec::kCurvePoints + 4 * i), nrec::Short(r, nrec::kCurvePoints + 4 * i + 2)};
  return c;
}

}  // namespace

// The two ends of a slur are treated differently. A start is queued, and WritePendingSlurStarts
// gives it an ID at the stem passed to it; an end is written at once against the last stem with
// notes and picks that ID up through the pair number. A return of 0 means a chunk or tag could not
// be made.
int CNiffWriter::WriteSlurNode(const BYTE* r, const StaffWalk& w) {
  if (nrec::Is(r, "slur")) {
    m_pendingSlurs.push_back(Hold(r));
    return 1;
  }
  // An end before any stem with notes in the stave has nothing to attach to; its link stays.
  if (!w.pLastStem) return 1;
  const WORD pair = static_cast<WORD>(nrec::Word(r, nrec::kPairId));
  const auto it = m_slurLinks.find(pair);
  // An end whose start was not written still gets a chunk, tagged with ID -1.
  const SHORT id = it != m_slurLinks.end() ? it->second : -1;
  const POINT S = StemPoint(w.pLastStem);
  const Curve c = CurveOf(r);
  CNiffSlur* slur = m_form->NewSlur();
  // The end node sits at P3 measured from the stem point, and its handle P2 is measured from P3.
  // With the stem point at (100, 40) and P3 at (130, 30), the offset is (30, -10).
  if (!slur || !Place(slur, c.p[3].x - S.x, c.p[3].y - S.y) || !TagIdOf(slur, id) ||
      !TagBezierIn(slur, c.p[2].x - c.p[3].x, c.p[2].y - c.p[3].y))
    return 0;
  // The link is dropped once used, so a later slur with the same pair number cannot pick up the
  // old ID.
  if (it != m_slurLinks.end()) m_slurLinks.erase(it);
  return 1;
}

// Writes the held starts oldest first, all against the given stem. This has to happen before the
// matching ends arrive, because the link they look up is made here. A record leaves the queue only
// after its node has been written completely.
int CNiffWriter::WritePendingSlurStarts(const BYTE* stem) {
  const POINT S = StemPoint(stem);
  for (; !m_pendingSlurs.empty(); m_pendingSlurs.pop_front()) {
    const BYTE* r = m_pendingSlurs.front().bytes;
    const SHORT id = NewId();
    m_slurLinks[static_cast<WORD>(nrec::Word(r, nrec::kPairId))] = id;
    const Curve c = CurveOf(r);
    CNiffSlur* slur = m_form->NewSlur();
    if (!slur || !Place(slur, c.p[0].x - S.x, c.p[0].y - S.y) || !TagIdOf(slur, id) || !TagNodes(slur, 2)) return 0;
    CNiffTagTieDirection* dir = m_form->TagTieDirection(slur);
    if (!dir) return 0;
    // Heights are taken as bottom minus top, so y grows downwards: a first handle below the start
    // point gives 2, and one level with it or above it gives 1.
    dir->SetValue(c.p[0].y < c.p[1].y ? 2 : 1);
    if (!TagBezierOut(slur, c.p[1].x - c.p[0].x, c.p[1].y - c.p[0].y) || !Hide(slur, r)) return 0;
  }
  return 1;
}

// Attaches the trill to whichever neighbouring stem with notes is nearer to its left edge. If the
// later one wins, the record waits in the queue that WritePendingTrills empties. With no stem on
// either side nothing is written.
int CNiffWriter::WriteTrillStart(int offset, StaffWalk& w) {
  const BYTE* r = RecordAt(w.nRow, offset);
  const int next = NextStemWithNotes(w.nRow, offset);
  if (w.pLastStem) {
    const int left = nrec::Left(r);
    // Equal distances go to the earlier stem. With the last stem at 100 and the trill at 130, a
    // next stem at 160 writes it now, while one at 150 makes it wait.
    if (next < 0 || nrec::Left(RecordAt(w.nRow, next)) - left >= left - nrec::Left(w.pLastStem))
      return WriteTrillNode(r, w.pLastStem, offset, w.nRow);
    m_pendingTrills.push_back(Hold(r));
    return 1;
  }
  if (next >= 0) m_pendingTrills.push_back(Hold(r));
  return 1;
}

// Uses the same nearest-stem choice as the start, but measured from the right edge, where the line
// ends.
int CNiffWriter::WriteTrillEnd(int offset, StaffWalk& w) {
  const BYTE* r = RecordAt(w.nRow, offset);
  // WriteTrillNode makes a link only for trills that carry a line, so the end of a plain trill
  // sign stops here.
  if (!m_trillLinks.count(static_cast<WORD>(nrec::Word(r, nrec::kPairId)))) return 1;
  const int next = NextStemWithNotes(w.nRow, offset);
  const int right = nrec::Right(r);
  const int lastLeft = w.pLastStem ? nrec::Left(w.pLastStem) : 0;
  // With the right edge at 200 and the last stem at 150, a next stem at 240 is nearer (40 against
  // 50) and the end waits for it.
  if (next >= 0 && (!w.pLastStem || nrec::Left(RecordAt(w.nRow, next)) - right < right - lastLeft)) {
    m_pendingTrills.push_back(Hold(r));
    return 1;
  }
  return w.pLastStem ? WriteTrillNode(r, w.pLastStem, offset, w.nRow) : 1;
}

// Starts and ends share one queue and come out in arrival order. The stem's offset is passed on,
// so the search for the following column begins at the stem and not at the trill record.
int CNiffWriter::WritePendingTrills(int stemOffset, const StaffWalk& w) {
  const BYTE* stem = RecordAt(w.nRow, stemOffset);
  for (; !m_pendingTrills.empty(); m_pendingTrills.pop_front())
    if (!WriteTrillNode(m_pendingTrills.front().bytes, stem, stemOffset, w.nRow)) return 0;
  return 1;
}

// Writes either end of a trill. The start decides whether there is a line: if so, it takes shape
// 10, a width, two nodes and an ID kept for the end; otherwise it stays a single sign of shape 7
// without an ID.
int CNiffWriter::WriteTrillNode(const BYTE* r, const BYTE* stem, int fromOffset, int row) {
  const WORD pair = static_cast<WORD>(nrec::Word(r, nrec::kPairId));
  if (nrec::Is(r, "tri-")) {
    // An end whose start link went away while it waited has no ID to carry: skipped.
    const auto it = m_trillLinks.find(pair);
    if (it == m_trillLinks.end()) return 1;
    const SHORT id = it->second;
    m_trillLinks.erase(it);
    CNiffOrnament* o = m_form->NewOrnament();
    if (!o) return 0;
    o->SetShape(10);
    return TagIdOf(o, id) ? 1 : 0;
  }
  CNiffOrnament* o = m_form->NewOrnament();
  if (!o) return 0;
  o->SetShape(7);
  const int column = NextRecordWithTag(row, fromOffset, "vrte");
  const int n = column >= 0 ? NextStemWithNotes(row, column) : -1;
  // A line is drawn when the next stem with notes after the following column begins before the
  // trill's right edge. For a right edge at 300, a stem at 280 gives a line and one at 310 does
  // not.
  if (n >= 0 && nrec::Left(RecordAt(row, n)) < nrec::Right(r)) {
    o->SetShape(10);
    const SHORT id = NewId();
    m_trillLinks[pair] = id;
    if (!TagWidthOf(o, nrec::Right(r) - nrec::Left(r)) || !TagNodes(o, 2) || !TagIdOf(o, id)) return 0;
  }
  if (!Hide(o, r) || !TagLogical(o, 0, nrec::Bottom(stem) < nrec::Bottom(r) ? 2 : 1, 0)) return 0;
  const int kind = r[nrec::kTrillKind];
  // Kind 1 has no accidental. The others add a small one, anchored to the ornament and not to the
  // time-slice.
  if (kind != 1) {
    CNiffAccidental* a = m_form->NewAccidental();
    if (!a) return 0;
    a->SetShape(kind == 2 ? 4 : kind == 4 ? 2 : kind == 6 ? 3 : 0);
    if (!TagSmall(a) || !TagAnchor(a, NiffId("ornm")) || !TagLogical(a, 0, 1, 0)) return 0;
  }
  return 1;
}

// The start record carries the text, position and width. The end carries only the shared ID and a
// text of -1, and it keeps its pair number at byte 10 instead of 16.
int CNiffWriter::WriteOctaveSign(const BYTE* r, const StaffWalk& w) {
  CNiffOttava* octv = m_form->NewOttava();
  if (!octv) return 0;
  if (nrec::Is(r, "all8")) {
    const SHORT id = NewId();
    m_octaveLinks[static_cast<WORD>(nrec::Word(r, nrec::kPairId))] = id;
    const int where = nrec::Word(r, nrec::kWordVariant) == 0x1000 ? 1 : 2;
    octv->SetOctaveCount(1);
    octv->SetAboveBelow(where);
    octv->SetType(1);
    octv->SetText(AddString(where == 1 ? "8va" : "8vb"));
    return TagIdOf(octv, id) && PlaceLeftBottom(octv, r, w.C) && TagWidthOf(octv, nrec::Right(r) - nrec::Left(r)) &&
                   TagNodes(octv, 2) && Hide(octv, r)
               ? 1
               : 0;
  }
  octv->SetText(-1);
  const auto it = m_octaveLinks.find(static_cast<WORD>(nrec::Word(r, nrec::kOttavaEndPair)));
  const SHORT id = it != m_octaveLinks.end() ? it->second : -1;
  if (it != m_octaveLinks.end()) m_octaveLinks.erase(it);
  return TagIdOf(octv, id) ? 1 : 0;
}

// The start record stores its left edge, bottom, ID and number of nodes still to come; each later
// point is placed from that stored start, since its own record has only a distance along the line.
int CNiffWriter::WritePedalLine(const BYTE* r, const StaffWalk& w) {
  if (nrec::Is(r, "pedd")) {
    const int style = r[nrec::kPedalStyle];
    const int nodes = nrec::Short(r, nrec::kPedalNodes);
    const SHORT id = NewId();
    // The start is itself one of the nodes, hence the minus one: a line of 4 nodes waits for 3
    // points.
    m_pedalLinks[static_cast<WORD>(nrec::Word(r, nrec::kPairId))] =
        PedalLink{nrec::Left(r), nrec::Bottom(r), nodes - 1, id};
    CNiffPedal* pdlp = m_form->NewPedal();
    if (!pdlp) return 0;
    pdlp->SetShape(style == 0x10 ? 5 : style == 0x20 ? 7 : 0);
    return TagIdOf(pdlp, id) && TagNodes(pdlp, nodes) && PlaceLeftBottom(pdlp, r, w.C) &&
                   TagWidthOf(pdlp, nrec::Right(r) - nrec::Left(r)) &&
                   TagHeightOf(pdlp, nrec::Bottom(r) - nrec::Top(r)) && Hide(pdlp, r)
               ? 1
               : 0;
  }
  // A point whose line start was not met has no position, type or ID: skipped.
  const auto it = m_pedalLinks.find(static_cast<WORD>(nrec::Word(r, nrec::kPedalPointPair)));
  if (it == m_pedalLinks.end()) return 1;
  PedalLink& link = it->second;
  const int style = r[nrec::kPedalPointStyle];
  CNiffPedal* pdlp = m_form->NewPedal();
  if (!pdlp) return 0;
  // For style 0x10 the last awaited point takes shape 4 and those before it shape 8, so the count
  // must be read before it is lowered below.
  pdlp->SetShape(style == 0x10 ? (link.nRemaining == 1 ? 4 : 8) : style == 0x20 ? 6 : 0);
  if (!TagIdOf(pdlp, link.nId) ||
      !Place(pdlp, link.nStartX + nrec::Word(r, nrec::kPedalPointX) - w.C.x, link.nStartY - w.C.y))
    return 0;
  // The reference points into the map, so the lowered count is kept for the next point. Neither
  // link nor iterator may be used after the erase.
  if (--link.nRemaining <= 0) m_pedalLinks.erase(it);
  return 1;
}

// Writes up to four verses for one column. A hyphenated word is written in full at its first
// column, and the later columns add textless nodes with the same ID. m_aVerseContinues carries
// between calls whether a verse is inside such a word.
int CNiffWriter::WriteLyrics(int offset, const StaffWalk& w) {
  const CMultiLineText lyric(CChordColumnRef(m_pScore, w.nRow, offset).GetLyric());
  const int style = CChordColumnRef(m_pScore, w.nRow, offset).GetLyricStyle();
  int n = lyric.GetLineCount();
  if (n == 0) {
    for (BYTE& c : m_aVerseContinues) c = 0;
    return 1;
  }
  if (n > 4) n = 4;
  for (int i = 0; i < n; ++i) {
    CString line;
    lyric.GetLine(line, i);
    BYTE kind = 0;
    lyric.GetLineKind(kind, i);
    const bool reference = kind >= 16 && kind <= 31;
    if (line.IsEmpty()) {
      m_aVerseContinues[i] = 0;
      continue;
    }
    CNiffLyric* lyrc = m_form->NewLyric();
    if (!lyrc) return 0;
    lyrc->SetVerse(i);
    if (!TagAnchor(lyrc, NiffId("tmsl"))) return 0;
    if (m_aVerseContinues[i] == 0) {
      // A word begins here: it takes the syllables of the following columns while they are hyphenated.
      std::string text = line.c_str();
      int j = 1;
      // A low nibble of 0x0E means a hyphen follows. "Hal", "le", "lu" and "ja", the first three
      // hyphenated, become one text joined by "\-" with j = 4.
      if ((kind & 0x0f) == 0x0E) {
        for (int col = NextRecordWithTag(w.nRow, offset, "vrte"); col >= 0;
             col = NextRecordWithTag(w.nRow, col, "vrte")) {
          const CMultiLineText next(CChordColumnRef(m_pScore, w.nRow, col).GetLyric());
          CString syllable;
          next.GetLine(syllable, i);
          if (syllable.IsEmpty()) break;
          text += "\\-";
          text += syllable.c_str();
          ++j;
          BYTE k = 0;
          next.GetLineKind(k, i);
          if ((k & 0x0f) != 0x0E) break;
        }
      }
      if (j > 1) m_aVerseId[i] = NewId();
      lyrc->SetText(AddString(text.c_str()));
      if (j > 1 && !(TagIdOf(lyrc, m_aVerseId[i]) && TagNodes(lyrc, j))) return 0;
    } else {
      lyrc->SetText(-1);
      if (!TagIdOf(lyrc, m_aVerseId[i])) return 0;
    }
    if (reference) {
      CNiffTagRefPointOverride* t = m_form->TagRefPointOverride(lyrc);
      if (!t) return 0;
      t->SetAnchorHorizontal(0);
      t->SetDependentHorizontal(1);
      t->SetAnchorVertical(0);
      t->SetDependentVertical(0);
    }
    // The flag still describes the previous column here, so the font goes only on the chunk that
    // holds the text. It must not be updated before this test.
    if (m_aVerseContinues[i] == 0) {
      CNiffTagFontId* font = m_form->TagFontId(lyrc);
      if (!font) return 0;
      font->SetValue(style);
    }
    m_aVerseContinues[i] = (kind & 0x0f) == 0x0E ? 1 : 0;
  }
  for (int i = n; i < 4; ++i) m_aVerseContinues[i] = 0;
  return 1;
}
