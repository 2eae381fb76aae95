// Chord columns: the column's time-slice, grace groups, stems with their articulations, ornaments and tremolo,
// rests, notes with accidentals and dots, beam and tuplet nodes, and tie nodes.
#include <algorithm>

#include "niff/export/niff_records.h"
#include "niff/export/niff_writer.h"
#include "score/score.h"

// Opens the slice for a column and makes its x the reference for what follows. The slice itself is
// measured from the barline, while the symbols after it are measured from w.C, so C.x must be set
// before the lyrics and later symbols are written.
int CNiffWriter::WriteChordColumn(int offset, StaffWalk& w) {
  const BYTE* r = RecordAt(w.nRow, offset);
  // The main column of a grace group writes its own slice too: no event has advanced the clock since the
  // group's slice, so both stand at the same time.
  const int x = nrec::Left(r);
  m_pClock->NewSlice(0);
  if (!WriteTimeSlice(2, m_pClock->m_position, POINT{x - w.R.x, w.R.y}, 0)) return 0;
  w.C.x = x;
  return WriteLyrics(offset, w);
}

// Looks ahead from the first grace column to the first stem of the main column, adding up the
// grace note values in G and taking the main duration as D. From these it sets the factor that
// shortens the grace notes. A barline, the end of the stave or a record of size 0 ends the search,
// and the main column then counts as missing.
void CNiffWriter::MeasureGraceGroup(int offset, StaffWalk& w) {
  const BYTE* st = m_pStream ? m_pStream : RowStave(Score(), w.nRow);
  const int last = RdW(st, stv::kLastRecord);
  bool beforeMain = true, haveMain = false, haveD = false;
  CNiffRational G(0, 1), D(0, 1);
  int count = 0;
  // kLastRecord is the offset of the last record itself, so the comparison includes it.
  for (int off = offset; off <= last;) {
    const BYTE* q = st + stv::kRecords + off;
    if (nrec::Is(q, "barl")) break;
    if (nrec::Is(q, "grcn")) {
      ++count;
      beforeMain = true;
    } else if (nrec::Is(q, "vrte")) {
      w.grace.nMainX = nrec::Left(q);
      haveMain = true;
      beforeMain = false;
    } else if (nrec::Is(q, "stem")) {
      // A stem belongs to the group until a "vrte" is met; another "grcn" after a column without
      // stems switches back to adding.
      if (beforeMain) {
        G.AddAssign(NiffNoteValue(nrec::StemCode(q)));
      } else {
        D = NoteDuration(q, *m_pClock);
        haveD = true;
        break;
      }
    }
    // A size of 0 would keep the loop on the same record for ever.
    if (q[nrec::kSize] == 0) break;
    off += q[nrec::kSize];
  }
  (void)haveMain;
  // A nonzero count also tells WriteGraceColumn that the group has its slice, and tells WriteStem
  // and WriteNote to use grace timing.
  w.grace.nCount = count;
  w.grace.offset = CNiffRational(0, 1);
  if (haveD) {
    w.grace.bMainMissing = 0;
    if (G.Num() == 0) {
      // Grace columns without stems: no sum to scale by.
      w.grace.scale = CNiffRational(1, 4);
    } else {
      // min(1, (D / 2) x (4 / G)) / 4
      CNiffRational f(D.Num() * 4 * G.Den(), D.Den() * 2 * G.Num());
      if (f.Greater(CNiffRational(1, 1))) f = CNiffRational(1, 1);
      f = f.Multiply(CNiffRational(1, 4));
      f.Reduce();
      w.grace.scale = f;
    }
  } else {
    w.grace.bMainMissing = 1;
    w.grace.scale = CNiffRational(1, 4);
  }
}

// A group gets one slice, written at its first column; the other grace columns return at once.
int CNiffWriter::WriteGraceColumn(int offset, StaffWalk& w) {
  if (w.grace.nCount != 0) return 1;
  MeasureGraceGroup(offset, w);
  // The slice stands at the x of the main column, so grace stems are measured from there. Without
  // a main column the grace column's own x is used.
  const int x = w.grace.bMainMissing ? nrec::Left(RecordAt(w.nRow, offset)) : w.grace.nMainX;
  m_pClock->NewSlice(0);
  if (!WriteTimeSlice(2, m_pClock->m_position, POINT{x - w.R.x, w.R.y}, 0)) return 0;
  w.C.x = x;
  return 1;
}

// The two bytes hold five fields of two bits, 0 meaning absent. Value 2 places the sign as 1,
// other values as 2: 0x08 in byte 21 gives shape 2 with placement 1. The order of the array is the
// order of the chunks.
int CNiffWriter::WriteArticulations(const BYTE* r) {
  const int b21 = r[nrec::kStemArticulations], b25 = r[nrec::kStemArticulation5];
  const struct {
    int value, shape;
  } fields[] = {{b25 & 3, 8}, {(b21 >> 2) & 3, 2}, {b21 & 3, 1}, {(b21 >> 6) & 3, 4}, {(b21 >> 4) & 3, 3}};
  for (const auto& f : fields) {
    if (f.value == 0) continue;
    CNiffArticulation* a = m_form->NewArticulation();
    if (!a) return 0;
    a->SetShape(f.shape);
    if (!TagLogical(a, 0, f.value == 2 ? 1 : 2, 0)) return 0;
  }
  return 1;
}

int CNiffWriter::WriteOrnaments(const BYTE* r) {
  const struct {
    int value, shape;
  } bytes[] = {{r[nrec::kStemOrnament3], 5}, {r[nrec::kStemOrnament1], 1}, {r[nrec::kStemOrnament2], 2}};
  for (const auto& b : bytes) {
    if (b.value == 0) continue;
    // The top bits choose the placement: 0x80 to 0xBF gives 1, anything else that is not zero
    // gives 2.
    const int v = b.value >= 0x80 && b.value <= 0xBF ? 1 : 2;
    CNiffOrnament* o = m_form->NewOrnament();
    if (!o) return 0;
    o->SetShape(b.shape);
    if (!TagLogical(o, 0, v, 0)) return 0;
    // Bits 1 to 3 ask for an accidental, the lowest set bit winning. Thus 0x84 gives placement 1
    // and an accidental of shape 2.
    if (b.value & 0x0E) {
      CNiffAccidental* a = m_form->NewAccidental();
      if (!a) return 0;
      a->SetShape((b.value & 0x02) ? 4 : (b.value & 0x04) ? 2 : 3);
      if (!TagSmall(a) || !TagAnchor(a, NiffId("ornm")) || !TagLogical(a, 0, v, 0)) return 0;
    }
  }
  return 1;
}

// Handles a stem record with or without notes. The stem chunk comes first, then its articulations,
// ornaments and tremolo; the record is then remembered as the stem to which notes, beams and ties
// refer.
int CNiffWriter::WriteStem(const BYTE* r, StaffWalk& w) {
  const bool grace = w.grace.nCount > 0;
  // Grace stems leave the clock alone, so the main column still starts at the same time. For other
  // stems this must come first, because rests and notes read the event duration that it sets.
  if (!grace) m_pClock->OnEvent(r);
  // A rest returns before pLastStem is set, so that pointer keeps to the last stem with notes.
  if (nrec::StemNotes(r) == 0) return WriteRest(r, w);
  const int code = nrec::StemCode(r), flags = r[nrec::kStemFlags];
  CNiffStem* stem = m_form->NewStem();
  if (!stem) return 0;
  const POINT S = StemPoint(r);
  // Codes up to 2 are written with a height of 0; longer stems use the height of the box.
  if (!Place(stem, S.x - w.C.x, S.y - w.C.y) || !TagHeightOf(stem, code > 2 ? nrec::Bottom(r) - nrec::Top(r) : 0) ||
      !TagLogical(stem, 0, (flags & 0x08) ? 1 : 2, 0))
    return 0;
  // The number of flags is the code less 4, so code 6 has two, and only if the record says that
  // flags are drawn.
  if ((flags & 0x01) && code > 4) {
    CNiffTagNumberOfFlags* t = m_form->TagNumberOfFlags(stem);
    if (!t) return 0;
    t->SetValue(code - 4);
  }
  CNiffTagVoiceId* voice = m_form->TagVoiceId(stem);
  if (!voice) return 0;
  voice->SetValue(r[nrec::kStemVoice] & 0x3f);
  if (!Hide(stem, r)) return 0;
  if ((r[nrec::kStemArticulations] || r[nrec::kStemOrnament1] || r[nrec::kStemOrnament2] || r[nrec::kStemOrnament3] ||
       r[nrec::kStemArticulation5]) &&
      !WriteArticulations(r))
    return 0;
  if (!WriteOrnaments(r)) return 0;
  if (const int strokes = r[nrec::kStemTremolo] & 0x07) {
    CNiffTremolo* t = m_form->NewTremolo();
    if (!t) return 0;
    t->SetStrokeCount(strokes);
    t->SetSecondValue(0);
  }
  if (grace) {
    if (!m_form->TagGraceStem(stem) || !TagSmall(stem)) return 0;
    CNiffTagGraceNote* t = m_form->TagGraceNote(stem);
    if (!t) return 0;
    // The tag carries the start within the group, so the running offset is read before this note's
    // length is added. Two grace notes of 1/8 at a scale of 1/4 start at 0 and 1/32.
    CNiffRational at = w.grace.offset;
    at.Reduce();
    int num = 0, den = 1;
    at.ToShorts(&num, &den);
    t->SetDuration(num, den);
    w.grace.offset.AddAssign(NiffNoteValue(code).Multiply(w.grace.scale));
  }
  w.pLastStem = r;
  return 1;
}

int CNiffWriter::WriteRest(const BYTE* r, StaffWalk& w) {
  CNiffRest* rest = m_form->NewRest();
  if (!rest) return 0;
  const int b16 = r[nrec::kStemCode];
  // Bit 7 marks a multi-measure rest with the count in the lower bits: 0x85 is a rest of 5
  // measures, at the fixed step 4.
  if (b16 & 0x80) {
    CNiffTagRestNumeral* t = m_form->TagRestNumeral(rest);
    if (!t) return 0;
    t->SetValue(b16 & 0x7f);
    rest->SetShape(12);
    rest->SetStaffStep(4);
  } else {
    const int code = b16 & 0x0f;
    // Code 2 takes its step from the top edge of the box and code 3 from the bottom edge; the
    // others use the middle.
    const int y = code == 2 ? nrec::Top(r) : code == 3 ? nrec::Bottom(r) : (nrec::Top(r) + nrec::Bottom(r)) / 2;
    rest->SetShape(code);
    rest->SetStaffStep(YToStep(y, w.nHeight));
  }
  int num = 0, den = 1;
  m_pClock->m_eventDuration.ToShorts(&num, &den);
  rest->SetDuration(num, den);
  if (!PlaceCentre(rest, r, w.C)) return 0;
  for (int d = 0; d < (r[nrec::kStemDots] & 0x0f); ++d)
    if (!m_form->NewAugmentationDot()) return 0;
  // Of the five articulation fields, rests use only this one, with the same shape and placement as
  // in WriteArticulations.
  if (const int v = r[nrec::kStemArticulation5] & 3) {
    CNiffArticulation* a = m_form->NewArticulation();
    if (!a) return 0;
    a->SetShape(8);
    if (!TagLogical(a, 0, v == 2 ? 1 : 2, 0)) return 0;
  }
  CNiffTagVoiceId* voice = m_form->TagVoiceId(rest);
  if (!voice) return 0;
  voice->SetValue(r[nrec::kStemVoice] & 0x3f);
  return Hide(rest, r) ? 1 : 0;
}

int CNiffWriter::WriteNote(const BYTE* r, StaffWalk& w) {
  // A note before any stem with notes has nothing to stand on.
  const BYTE* stem = w.pLastStem;
  if (!stem) return 1;
  const int code = nrec::StemCode(stem);
  CNiffNotehead* note = m_form->NewNotehead();
  if (!note) return 0;
  // Codes 1 to 3 have their own notehead shapes; any other code shares shape 4.
  note->SetShape(code >= 1 && code <= 3 ? code : 4);
  // The step is stored with 128 added, so a byte of 132 means step 4 and one below 128 a negative
  // step.
  note->SetStaffStep(r[nrec::kNoteStep] - 128);
  CNiffRational d = m_pClock->m_eventDuration;
  // A grace note lasts as long as its stem moves the group offset in WriteStem: both use the value
  // of the code times the scale.
  if (w.grace.nCount > 0) {
    d = NiffNoteValue(code).Multiply(w.grace.scale);
    d.Reduce();
  }
  int num = 0, den = 1;
  d.ToShorts(&num, &den);
  note->SetDuration(num, den);
  if (!TagLogical(note, (r[nrec::kNoteSide] & 0x80) ? 2 : 1, 0, 0)) return 0;
  const int acc = r[nrec::kNoteAccidental];
  // Values up to 3 mean no accidental. The high nibble picks the shape and bit 2 adds parentheses:
  // 0x34 is shape 1 in parentheses. Values outside 0x20 to 0xCF keep shape 3.
  if (acc > 3) {
    int shape = 3;
    if (acc >= 0x20 && acc < 0xD0) {
      switch (acc & 0xF0) {
        case 0x20:
          shape = 2;
          break;
        case 0x30:
          shape = 1;
          break;
        case 0x80:
          shape = 4;
          break;
        case 0xC0:
          shape = 5;
          break;
        default:
          shape = 3;
          break;
      }
    }
    CNiffAccidental* a = m_form->NewAccidental();
    if (!a) return 0;
    a->SetShape(shape);
    if (acc & 0x04) {
      CNiffParenthesis* p = m_form->NewParenthesis();
      if (!p) return 0;
      p->SetShape(7);
    }
  }
  // The dots are counted in the stem record, so all notes of a chord get the same number.
  for (int dot = 0; dot < (stem[nrec::kStemDots] & 0x0f); ++dot)
    if (!m_form->NewAugmentationDot()) return 0;
  w.pLastNote = r;
  return 1;
}

int CNiffWriter::WriteBeam(const BYTE* r, StaffWalk& w) {
  if (!w.pLastStem) return 1;
  CNiffBeam* beam = m_form->NewBeam();
  if (!beam) return 0;
  // The beam parts come from the last stem and not from the beam record: 0x21 means two to the
  // left and one to the right.
  const int parts = w.pLastStem[nrec::kStemBeams];
  beam->SetPartsLeft(parts >> 4);
  beam->SetPartsRight(parts & 0x0f);
  if (nrec::Is(r, "beam")) {
    const int count = r[nrec::kBeamCount];
    // A beam of one node has nothing to be tied to, so it gets no ID and no link.
    if (count == 1) return 1;
    const SHORT id = NewId();
    m_beamLinks[static_cast<WORD>(nrec::Word(r, nrec::kPairId))] = id;
    return TagIdOf(beam, id) && TagNodes(beam, count) ? 1 : 0;
  }
  const WORD group = static_cast<WORD>(nrec::Word(r, nrec::kMemberGroup));
  const auto it = m_beamLinks.find(group);
  if (it != m_beamLinks.end()) {
    if (!TagIdOf(beam, it->second)) return 0;
    // The index counts from 0, so member 3 of 4 is the last and releases the link.
    if (r[nrec::kMemberCount] == r[nrec::kMemberIndex] + 1) m_beamLinks.erase(it);
  }
  return 1;
}

// The first record of a tuplet brings the ratio, placement and ID, and the members repeat only the
// ID. Both kinds pass their ratio to the clock, which is why WriteTuplet must run even for a
// tuplet of one.
int CNiffWriter::WriteTuplet(const BYTE* r) {
  CNiffTuplet* tuplet = m_form->NewTuplet();
  if (!tuplet) return 0;
  if (nrec::Is(r, "tupl")) {
    const int count = r[nrec::kTupletCount];
    SHORT id = -1;
    if (count != 1) {
      id = NewId();
      m_tupletLinks[static_cast<WORD>(nrec::Word(r, nrec::kPairId))] = id;
    }
    const int a = r[nrec::kTupletRatioA], b = r[nrec::kTupletRatioB];
    CNiffTagTupletDescription* t = m_form->TagTupletDescription(tuplet);
    if (!t) return 0;
    t->SetFirstRatio(a, 1);
    t->SetSecondRatio(b, 1);
    t->SetByte8(0);
    t->SetByte9(0);
    if (!TagLogical(tuplet, 0, (r[nrec::kTupletPlacement] & 0x80) ? 2 : 1, 0) || !Hide(tuplet, r)) return 0;
    if (count != 1 && !(TagIdOf(tuplet, id) && TagNodes(tuplet, count))) return 0;
    m_pClock->ApplyTupletRatio(a, b);
    return 1;
  }
  const WORD group = static_cast<WORD>(nrec::Word(r, nrec::kMemberGroup));
  const auto it = m_tupletLinks.find(group);
  if (!TagIdOf(tuplet, it != m_tupletLinks.end() ? it->second : -1)) return 0;
  if (it != m_tupletLinks.end() && r[nrec::kMemberCount] == r[nrec::kMemberIndex] + 1) m_tupletLinks.erase(it);
  m_pClock->ApplyTupletRatio(r[nrec::kMemberRatioA], r[nrec::kMemberRatioB]);
  return 1;
}

// Positions are measured from the notehead point, not the stem point as for slurs. A tie inside a
// system has two nodes, one from each record. A tie broken between systems has four: "tieb" writes
// the start and the end of the first part, and the other record writes the start and the end of
// the second.
int CNiffWriter::WriteTie(const BYTE* r, StaffWalk& w) {
  // A tie before any note has no note to start from.
  if (!w.pLastStem || !w.pLastNote) return 1;
  const POINT N = NotePoint(w.pLastStem, w.pLastNote, w.nHeight);
  POINT P[4];
  for (int i = 0; i < 4; ++i)
    P[i] = POINT{nrec::Short(r, nrec::kCurvePoints + 4 * i), nrec::Short(r, nrec::kCurvePoints + 4 * i + 2)};
  const bool broken = (r[nrec::kTieBroken] & 0x01) != 0;
  const WORD pair = static_cast<WORD>(nrec::Word(r, nrec::kPairId));
  if (nrec::Is(r, "tieb")) {
    const int nodes = broken ? 4 : 2;
    const SHORT id = NewId();
    // The ID is stored even if the tie is broken, since all four nodes must carry the same one.
    m_tieLinks[pair] = id;
    CNiffTie* first = m_form->NewTie();
    if (!first) return 0;
    if (!Place(first, P[0].x - N.x, P[0].y - N.y) || !TagIdOf(first, id) || !TagNodes(first, nodes)) return 0;
    CNiffTagTieDirection* dir = m_form->TagTieDirection(first);
    if (!dir) return 0;
    dir->SetValue(P[0].y < P[1].y ? 2 : 1);
    if (!Hide(first, r) || !TagBezierOut(first, P[1].x - P[0].x, P[1].y - P[0].y)) return 0;
    if (nodes == 4) {
      CNiffTie* end = m_form->NewTie();
      if (!end || !Place(end, P[3].x - N.x, P[3].y - N.y) || !TagIdOf(end, id) ||
          !m_form->TagMultiNodeEndOfSystem(end) || !TagBezierIn(end, P[2].x - P[3].x, P[2].y - P[3].y))
        return 0;
    }
    return 1;
  }
  const auto it = m_tieLinks.find(pair);
  // An end without a known start is still written, with ID -1.
  const SHORT id = it != m_tieLinks.end() ? it->second : -1;
  if (broken) {
    CNiffTie* start = m_form->NewTie();
    if (!start || !Place(start, P[0].x - N.x, P[0].y - N.y) || !TagIdOf(start, id) ||
        !m_form->TagMultiNodeStartOfSystem(start) || !TagBezierOut(start, P[1].x - P[0].x, P[1].y - P[0].y))
      return 0;
  }
  // The final node is written whether or not the tie was broken; only then is the link released,
  // as the resumed start above needs the same ID.
  CNiffTie* last = m_form->NewTie();
  if (!last || !Place(last, P[3].x - N.x, P[3].y - N.y) || !TagIdOf(last, id) ||
      !TagBezierIn(last, P[2].x - P[3].x, P[2].y - P[3].y))
    return 0;
  if (it != m_tieLinks.end()) m_tieLinks.erase(it);
  return 1;
}
