// Barlines with their repeat dots, ending brackets and time-slices; repeat signs, clefs, key and time signatures,
// dynamics and hairpins, tempo words, changes and marks, texts, fingerings, bowings, breath and pedal marks.
#include <cmath>
#include <cstdlib>
#include <string>

#include "niff/export/niff_records.h"
#include "niff/export/niff_writer.h"
#include "score/multi_line_text.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/symbol_ref.h"

namespace {

// Chunks of a barline type: repeat dots before, the barline chunks ('1' thin, '2' thick), repeat dots after.
struct BarlineChunks {
  bool dotsBefore;
  const char* bars;
  bool dotsAfter;
};
// Types 128 to 146 index the table directly: 138 gives entry 10, dots on both sides of one thick
// line. Type 141 and types outside the range produce no chunks.
BarlineChunks BarlineChunksOf(int type) {
  static const BarlineChunks kTable[] = {
      {false, "1", false},  {false, "1", false}, {false, "2", false}, {false, "11", false},  {false, "12", false},
      {false, "21", false}, {false, "11", true}, {true, "11", false}, {false, "21", true},   {true, "12", false},
      {true, "2", true},    {true, "11", true},  {true, "121", true}, {false, "", false},    {false, "22", false},
      {false, "22", true},  {true, "22", false}, {true, "22", true},  {false, "111", false},
  };
  if (type < 128 || type > 146) return {false, "", false};
  return kTable[type - 128];
}

// The table covers variants 0 to 10, for example 3 gives 12; anything else falls back to code 0.
int RepeatSignCode(int variant) {
  static const int kCodes[] = {0, 20, 21, 12, 13, 17, 1, 16, 2, 19, 7};
  return variant >= 0 && variant <= 10 ? kCodes[variant] : 0;
}

// The table must keep one entry for each variant from 0 to 14. Its codes 17, 19, 12 and 13 are
// also the ones that WriteCrescendoWord and WriteSforzando set directly.
int DynamicCode(int variant) {
  static const int kCodes[] = {0, 17, 19, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 1, 10};
  return variant >= 0 && variant <= 14 ? kCodes[variant] : 0;
}

struct ClefFields {
  int shape, step, octave;
};
// Kinds 1 to 10 index the table; entry 0 only fills the gap. Any other kind is written like kind
// 1.
ClefFields ClefFieldsOf(int kind) {
  static const ClefFields kTable[] = {{1, 2, 0}, {1, 2, 0}, {2, 6, 0}, {3, 2, 0}, {3, 4, 0}, {3, 6, 0},
                                      {1, 2, 1}, {1, 2, 2}, {2, 6, 1}, {2, 6, 2}, {4, 4, 0}};
  return kind >= 1 && kind <= 10 ? kTable[kind] : kTable[1];
}

// WriteTempoWord reads this list with variant - 1, so the order must follow the variants 1 to 8.
const char* const kTempoWords[] = {"Lento",   "Largo",      "Adagio", "Andante",
                                   "Allegro", "Allegretto", "Presto", "Prestissimo"};

}  // namespace

// Closes one measure and opens the next: an event slice at the barline, its chunks, any ending
// bracket, then the measure-start slice. Finally it moves the origin from which later positions
// are measured.
int CNiffWriter::WriteBarline(const BYTE* r, StaffWalk& w, BOOL first) {
  int m = nrec::Short(r, nrec::kBarNumber);
  if (m < 0) m = -m;
  ScoreRoot* s = Score();
  const int index = static_cast<int>(LOWORD(GetStaveIndex(s, w.nRow)));
  const CStaveList* list = GetEffectiveStaveList(s, w.nRow);
  // The bottom stave is the last entry of the stave list, so index 3 of a list of 4; without a
  // list it is index 35.
  const bool lastStave = list ? index == list->wCount - 1 : index == 35;
  // The index is checked against kMaxStaves before it reaches the entries array, so this order of
  // the tests matters.
  const bool groupEnd = list && index < kMaxStaves && (list->entries[index].wGrouping & 0x004) != 0;
  const int extendsTo = lastStave || groupEnd ? 1 : 2;
  // The record's left edge plus its half width is the middle of the barline. P is still measured
  // from the previous barline.
  const int x = nrec::Left(r) + nrec::Short(r, nrec::kHalfWidth);
  const POINT P{x - w.R.x, w.R.y};
  // The first barline has no measure before it to close, so it gets only the measure-start slice.
  if (!first) {
    m_pClock->NewSlice(m);
    if (!WriteTimeSlice(2, m_pClock->m_position, P, 0)) return 0;
  }
  const BarlineChunks chunks = BarlineChunksOf(r[nrec::kBarType]);
  auto dots = [&](int second) {
    CNiffRepeatSign* rept = m_form->NewRepeatSign();
    if (!rept) return false;
    rept->SetCode(10);
    rept->SetSecondCode(second);
    return true;
  };
  if (chunks.dotsBefore && !dots(2)) return 0;
  // Each character becomes one chunk whose type is the digit itself: "12" writes type 1, then type
  // 2.
  for (const char* b = chunks.bars; *b; ++b) {
    CNiffBarline* bar = m_form->NewBarline();
    if (!bar) return 0;
    bar->SetType(*b - '0');
    bar->SetExtendsTo(extendsTo);
    bar->SetStaffCount(1);
  }
  if (chunks.dotsAfter && !dots(1)) return 0;
  const int ending = r[nrec::kBarEnding];
  const int e = ending & 0x0f;
  // Ending brackets are written on the top stave only. The low nibble is the first ending number
  // and the count extends it: 0x01 with a count of 2 gives "1. 2." and shape 1, while 0x11 gives
  // the same text with shape 3. A low nibble of 0 with higher bits set gives shape 2 without text.
  if (index == 0 && (ending & 0xff) != 0) {
    CNiffAltEndingGraphic* altg = m_form->NewAltEndingGraphic();
    if (!altg) return 0;
    if (e != 0) {
      std::string text = std::to_string(e) + ".";
      for (int i = 1; i < r[nrec::kBarEndingCount]; ++i) text += " " + std::to_string(e + i) + ".";
      altg->SetBracketShape(ending < 16 ? 1 : 3);
      altg->SetText(AddString(text.c_str()));
    } else {
      altg->SetBracketShape(2);
      altg->SetText(-1);
    }
  }
  // The clock has to enter the new measure before its start time is read for the slice below.
  m_pClock->MeasureStart(r);
  if (!WriteTimeSlice(1, m_pClock->m_measureStart, P, e)) return 0;
  // Both origins move to this barline, so the next column is measured from it, as are symbols that
  // come before that column. P depends on the old value, so this stays last.
  w.R.x = w.C.x = x;
  return 1;
}

int CNiffWriter::WriteRepeatSign(const BYTE* r, StaffWalk& w) {
  CNiffRepeatSign* rept = m_form->NewRepeatSign();
  if (!rept) return 0;
  rept->SetCode(RepeatSignCode(r[nrec::kVariant]));
  rept->SetSecondCode(6);
  return Place(rept, nrec::Left(r) + nrec::Short(r, nrec::kHalfWidth) - w.C.x, nrec::Top(r) - w.C.y) && Hide(rept, r)
             ? 1
             : 0;
}

int CNiffWriter::WriteClef(const BYTE* r, StaffWalk& w) {
  // The low seven bits hold the kind and bit 7 asks for a small clef.
  const ClefFields f = ClefFieldsOf(r[nrec::kVariant] & 0x7f);
  CNiffClef* clef = m_form->NewClef();
  if (!clef) return 0;
  clef->SetShape(f.shape);
  clef->SetStaffStep(f.step);
  clef->SetOctave(f.octave);
  // The fraction of the box height at which the clef is positioned depends on its shape. A box
  // from 100 to 200 with shape 1 gives y = 100 + 61 = 161, the fraction being cut off.
  const double k = f.shape == 1 ? 0.616 : f.shape == 2 ? 0.313 : 0.5;
  const int top = nrec::Top(r), bottom = nrec::Bottom(r);
  const int y = top + static_cast<int>(std::trunc(k * (bottom - top)));
  if (!Place(clef, (nrec::Left(r) + nrec::Right(r)) / 2 - w.C.x, y - w.C.y)) return 0;
  if ((r[nrec::kVariant] & 0x80) && !TagSmall(clef)) return 0;
  return Hide(clef, r) ? 1 : 0;
}

int CNiffWriter::WriteTimeSignature(const BYTE* r, StaffWalk& w) {
  m_pClock->SetMeasureLength(r);
  const int n = r[nrec::kTimeNumerator], d = r[nrec::kTimeDenominator];
  CNiffTimeSignature* time = m_form->NewTimeSignature();
  if (!time) return 0;
  // A numerator of 0 stands for a sign instead of figures: -1 when the denominator is 4, otherwise
  // -2.
  if (n == 0) {
    time->SetTop(d == 4 ? -1 : -2);
    time->SetBottom(-1);
  } else {
    time->SetTop(n);
    time->SetBottom(d);
  }
  // Passing -C.y puts the signature at y 0, whatever the top of its record says; key signatures do
  // the same.
  return Place(time, (nrec::Left(r) + nrec::Right(r)) / 2 - w.C.x, -w.C.y) && Hide(time, r) ? 1 : 0;
}

int CNiffWriter::WriteKeySignature(const BYTE* r, StaffWalk& w) {
  const int kind = r[nrec::kKeyKind], count = r[nrec::kKeyCount];
  CNiffKeySignature* keys = m_form->NewKeySignature();
  if (!keys) return 0;
  // Kind 1 is shifted by 7, so a count of 3 becomes code 10. A count of 0 stays 0 for either kind.
  keys->SetStandardCode(kind == 1 && count != 0 ? count + 7 : count);
  return Place(keys, nrec::Left(r) - w.C.x, -w.C.y) && Hide(keys, r) ? 1 : 0;
}

int CNiffWriter::WriteDynamic(const BYTE* r, StaffWalk& w) {
  CNiffDynamic* dyn = m_form->NewDynamic();
  if (!dyn) return 0;
  dyn->SetCode(DynamicCode(r[nrec::kVariant]));
  return PlaceLeftBottom(dyn, r, w.C) && Hide(dyn, r) ? 1 : 0;
}

int CNiffWriter::WriteCrescendoWord(const BYTE* r, StaffWalk& w) {
  const int variant = nrec::Short(r, nrec::kWordVariant);
  // Only the two variants of the symbol table exist; a record with another one is passed over rather than
  // costing the whole file.
  if (variant != 1 && variant != 2) return 1;
  CNiffDynamic* dyn = m_form->NewDynamic();
  if (!dyn) return 0;
  dyn->SetCode(variant == 1 ? 17 : 19);
  return PlaceLeftBottom(dyn, r, w.C) && Hide(dyn, r) ? 1 : 0;
}

// Variant 1 gives code 12 and any other 13; unlike a crescendo word, no variant is passed over.
int CNiffWriter::WriteSforzando(const BYTE* r, const StaffWalk& w) {
  CNiffDynamic* dyn = m_form->NewDynamic();
  if (!dyn) return 0;
  dyn->SetCode(nrec::Short(r, nrec::kWordVariant) == 1 ? 12 : 13);
  return PlaceLeftBottom(dyn, r, w.C) && Hide(dyn, r) ? 1 : 0;
}

// The start carries shape, size and position and stores its ID under the pair number. The end has
// shape 0 and needs only that ID.
int CNiffWriter::WriteHairpin(const BYTE* r, StaffWalk& w) {
  const WORD pair = static_cast<WORD>(nrec::Word(r, nrec::kPairId));
  CNiffHairpin* hairpin = m_form->NewHairpin();
  if (!hairpin) return 0;
  if (nrec::Is(r, "dyna")) {
    const SHORT id = NewId();
    m_hairpinLinks[pair] = id;
    hairpin->SetShape((r[nrec::kHairpinShape] & 0x01) ? 2 : 1);
    return TagIdOf(hairpin, id) && TagWidthOf(hairpin, nrec::Right(r) - nrec::Left(r)) &&
                   TagHeightOf(hairpin, nrec::Bottom(r) - nrec::Top(r)) &&
                   Place(hairpin, nrec::Left(r) - w.C.x, nrec::Top(r) - w.C.y) && TagNodes(hairpin, 2) &&
                   Hide(hairpin, r)
               ? 1
               : 0;
  }
  hairpin->SetShape(0);
  const auto it = m_hairpinLinks.find(pair);
  if (it == m_hairpinLinks.end()) return 1;
  const SHORT id = it->second;
  m_hairpinLinks.erase(it);
  return TagIdOf(hairpin, id) ? 1 : 0;
}

int CNiffWriter::WriteTempoWord(const BYTE* r, StaffWalk& w) {
  const int variant = r[nrec::kVariant];
  CNiffTempoMarking* tmpo = m_form->NewTempoMarking();
  if (!tmpo) return 0;
  // Variant 4 reads entry 3, "Andante". A variant outside 1 to 8 still writes the chunk, with -1
  // for no text.
  tmpo->SetText(variant >= 1 && variant <= 8 ? AddString(kTempoWords[variant - 1]) : -1);
  // A zero beat unit and zero beats per minute mark a tempo given in words; WriteTempoMark does
  // the reverse, with figures and no text.
  tmpo->SetBeatUnit(0, 0);
  tmpo->SetBeatsPerMinute(0);
  return PlaceLeftBottom(tmpo, r, w.C) && Hide(tmpo, r) ? 1 : 0;
}

int CNiffWriter::WriteTempoChange(const BYTE* r, const StaffWalk& w) {
  CNiffTempoMarking* tmpo = m_form->NewTempoMarking();
  if (!tmpo) return 0;
  tmpo->SetText(AddString(nrec::Short(r, nrec::kWordVariant) == 4 ? "accel." : "decel."));
  tmpo->SetBeatUnit(0, 0);
  tmpo->SetBeatsPerMinute(0);
  return PlaceLeftBottom(tmpo, r, w.C) && Hide(tmpo, r) ? 1 : 0;
}

int CNiffWriter::WriteRitardando(const BYTE* r, const StaffWalk& w) {
  CNiffTempoMarking* tmpo = m_form->NewTempoMarking();
  if (!tmpo) return 0;
  tmpo->SetText(AddString("rit."));
  tmpo->SetBeatUnit(0, 0);
  tmpo->SetBeatsPerMinute(0);
  return PlaceLeftBottom(tmpo, r, w.C) && Hide(tmpo, r) ? 1 : 0;
}

// Writes a mark at the current column, or holds it if the next column is nearer. The queue passed
// in also selects the kind of mark, so it must be one of the three pending members: any queue
// other than the first two is taken as the sforzando one.
int CNiffWriter::WriteWaitingMark(int offset, StaffWalk& w, std::deque<HeldRecord>& pending) {
  const BYTE* r = RecordAt(w.nRow, offset);
  const int x = nrec::Left(r);
  const int next = NextRecordWithTag(w.nRow, offset, "vrte");
  // Equal distances stay with the current column. With that column at 100 and the mark at 140, a
  // next column at 160 holds it, while one at 180 does not.
  if (next >= 0 && std::abs(nrec::Left(RecordAt(w.nRow, next)) - x) < std::abs(x - w.C.x)) {
    pending.push_back(Hold(r));
    return 1;
  }
  if (&pending == &m_pendingTempoChanges) return WriteTempoChange(r, w);
  if (&pending == &m_pendingRitardandos) return WriteRitardando(r, w);
  return WriteSforzando(r, w);
}

// Held marks are placed from w.C as it stands at the call, so the new column must already have
// been entered. The same holds for the two functions below.
int CNiffWriter::WritePendingTempoChanges(const StaffWalk& w) {
  for (; !m_pendingTempoChanges.empty(); m_pendingTempoChanges.pop_front())
    if (!WriteTempoChange(m_pendingTempoChanges.front().bytes, w)) return 0;
  return 1;
}

int CNiffWriter::WritePendingRitardandos(const StaffWalk& w) {
  for (; !m_pendingRitardandos.empty(); m_pendingRitardandos.pop_front())
    if (!WriteRitardando(m_pendingRitardandos.front().bytes, w)) return 0;
  return 1;
}

int CNiffWriter::WritePendingSforzandos(const StaffWalk& w) {
  for (; !m_pendingSforzandos.empty(); m_pendingSforzandos.pop_front())
    if (!WriteSforzando(m_pendingSforzandos.front().bytes, w)) return 0;
  return 1;
}

int CNiffWriter::WriteTempoMark(const BYTE* r, StaffWalk& w) {
  int num = 0, den = 1;
  // Unit and dots are joined into one value, dots in the high byte: unit 3 with 1 dot is passed as
  // 0x0103.
  CTempoMarkRef::GetBeatFraction(r[nrec::kTempoUnit] | (r[nrec::kTempoDots] << 8), &num, &den);
  CNiffTempoMarking* tmpo = m_form->NewTempoMarking();
  if (!tmpo) return 0;
  tmpo->SetText(-1);
  tmpo->SetBeatUnit(num, den);
  tmpo->SetBeatsPerMinute(nrec::Word(r, nrec::kTempoBpm));
  return PlaceLeftBottom(tmpo, r, w.C) && Hide(tmpo, r) ? 1 : 0;
}

int CNiffWriter::WriteText(int offset, StaffWalk& w) {
  CTextRef ref(m_pScore, w.nRow, offset);
  const BYTE* r = ref.GetTyped("text", 20);
  // A record that does not pass as "text" is skipped without ending the export.
  if (!r) return 1;
  const CMultiLineText text(ref.GetText());
  CString line;
  // Only the first line of a multi-line text is exported.
  text.GetLine(line, 0);
  const int style = ref.GetStyle(TRUE);
  CNiffText* chunk = m_form->NewText();
  if (!chunk) return 0;
  chunk->SetText(AddString(line.c_str()));
  if (!PlaceLeftBottom(chunk, r, w.C) || !Hide(chunk, r)) return 0;
  CNiffTagFontId* font = m_form->TagFontId(chunk);
  if (!font) return 0;
  font->SetValue(style);
  return 1;
}

int CNiffWriter::WriteFingering(const BYTE* r, StaffWalk& w) {
  CNiffFingering* fing = m_form->NewFingering();
  if (!fing) return 0;
  fing->SetShape(r[nrec::kVariant]);
  // The anchor is the time-slice, in keeping with an offset measured from the column and not from
  // a note or stem.
  return TagAnchor(fing, NiffId("tmsl")) && PlaceLeftBottom(fing, r, w.C) && Hide(fing, r) ? 1 : 0;
}

int CNiffWriter::WriteBowing(const BYTE* r, StaffWalk& w) {
  CNiffArticulation* artc = m_form->NewArticulation();
  if (!artc) return 0;
  artc->SetShape(r[nrec::kVariant] == 0 ? 6 : 5);
  return TagAnchor(artc, NiffId("tmsl")) && PlaceCentre(artc, r, w.C) && Hide(artc, r) ? 1 : 0;
}

// A breath mark is stored as a rest of shape 14 with duration 0, so it takes no time. Its stave
// step comes from the middle of its box.
int CNiffWriter::WriteBreathMark(const BYTE* r, StaffWalk& w) {
  CNiffRest* rest = m_form->NewRest();
  if (!rest) return 0;
  rest->SetShape(14);
  rest->SetStaffStep(YToStep((nrec::Top(r) + nrec::Bottom(r)) / 2, w.nHeight));
  rest->SetDuration(0, 1);
  return PlaceCentre(rest, r, w.C) && Hide(rest, r) ? 1 : 0;
}

// A single mark, not part of a pedal line: it gets no ID and leaves m_pedalLinks alone.
int CNiffWriter::WritePedalMark(const BYTE* r, StaffWalk& w) {
  CNiffPedal* pdlp = m_form->NewPedal();
  if (!pdlp) return 0;
  pdlp->SetShape(r[nrec::kVariant] == 0 ? 2 : 1);
  return PlaceLeftBottom(pdlp, r, w.C) && Hide(pdlp, r) ? 1 : 0;
}
