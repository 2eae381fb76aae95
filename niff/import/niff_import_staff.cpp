// Conversion of a NIFF staff's chunks into the records of its stave: barlines of the system, signatures, notes
// and rests with what hangs on them, then the other marks. Positions come from the time-slices and the
// placements only; the logical times of the file are not read.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "niff/export/niff_records.h"
#include "niff/import/niff_importer.h"
#include "notation/chord_tables.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "notation/stave_signs.h"
#include "score/code_tables.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/score_services.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"

namespace {

// The offset of a successful insertion, -1 for a failed one.
int OffsetOf(DWORD result) {
  // The low word is read as signed, so 0xFFFF becomes -1, and an offset of 0 counts as a failure
  // too. Callers can therefore test the result for < 0 or for > 0 alike.
  const SHORT off = static_cast<SHORT>(LOWORD(result));
  return off > 0 ? off : -1;
}

// The offsets of the notes of a stem group, in stream order (the beam and tuplet records after the stem passed).
std::vector<int> NotesOfStem(const BYTE* st, int stem) {
  // Offsets count from the start of the record area, and the size byte of a record leads to the
  // next one. The walk starts behind the stem and ends at the first record that is neither a note
  // nor a beam or tuplet record, or at the last-record offset.
  std::vector<int> notes;
  if (!st || stem <= 0) return notes;
  const BYTE* first = st + stv::kRecords;
  int off = stem + first[stem + nrec::kSize];
  const int last = RdW(st, stv::kLastRecord);
  while (off > 0 && off < last) {
    const BYTE* r = first + off;
    if (nrec::Is(r, "not~"))
      notes.push_back(off);
    else if (!nrec::Is(r, "beam") && !nrec::Is(r, "bea~") && !nrec::Is(r, "tupl") && !nrec::Is(r, "tup~"))
      break;
    // A size of 0 would keep the walk on the same record for ever.
    if (r[nrec::kSize] == 0) break;
    off += r[nrec::kSize];
  }
  return notes;
}

// The note an insertion added to a stem group: the one whose step the group did not hold before.
int AddedNote(const BYTE* st, int stem, const std::vector<int>& stepsBefore) {
  // Compares the steps position by position, so the insertion must have kept the order of the
  // older notes. With steps {2, 4} before and {2, 3, 4} now, index 1 differs and its note is
  // returned. A repeated step is found as well: {4} before and {4, 4} now gives the second note. A
  // group without notes gives -1.
  const std::vector<int> notes = NotesOfStem(st, stem);
  const BYTE* first = st ? st + stv::kRecords : nullptr;
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (i >= stepsBefore.size() || first[notes[i] + nrec::kNoteStep] != stepsBefore[i]) return notes[i];
  return notes.empty() ? -1 : notes.back();
}

// Takes the step values rather than offsets, so the snapshot can still be compared after an
// insertion has moved the records. It has to be taken before that insertion.
std::vector<int> StepsOfStem(const BYTE* st, int stem) {
  std::vector<int> steps;
  for (int n : NotesOfStem(st, stem)) steps.push_back(st[stv::kRecords + n + nrec::kNoteStep]);
  return steps;
}

// The array of five takes four characters and the terminator, so an id of another length does not
// compile; shorter ids need their blank, as in "tie ".
bool Is(NIFF_CHUNK c, const char (&id)[5]) { return CNiffReader::ChunkId(c) == NiffId(id); }

int ByteAt(NIFF_CHUNK c, int at, int dflt = 0) {
  int v = dflt;
  CNiffReader::ReadByte(c, static_cast<DWORD>(at), v);
  return v;
}
int ShortAt(NIFF_CHUNK c, int at, int dflt = 0) {
  int v = dflt;
  CNiffReader::ReadShort(c, static_cast<DWORD>(at), v);
  return v;
}

// Barline code of a group -> score barline type.
int BarlineType(int code) {
  // The code is the sum built by BuildSystemBarlines: a weight for each barline by its place in
  // the group, plus 1 for a repeat before the group and 128 for one after its first barline. Thin
  // then thick is 2 + 16 = 18, giving 132; with a repeat before it is 19, giving 137. An unlisted
  // sum falls back to 129, the type of a single thin line.
  static const int kTable[][2] = {{2, 129},   {4, 130},   {10, 131},  {11, 135},  {12, 133},  {18, 132},
                                  {19, 137},  {20, 142},  {21, 144},  {133, 138}, {138, 134}, {139, 139},
                                  {140, 136}, {148, 143}, {149, 145}, {179, 140}, {42, 146}};
  for (const auto& row : kTable)
    if (row[0] == code) return row[1];
  return 129;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Small helpers.

int CNiffImporter::TagShort(NIFF_TAG t, int at) {
  // Tag data is big-endian and signed: the bytes FF F6 give -10. The tag is not tested here, so
  // callers must have found it first.
  const BYTE* d = CNiffReader::TagData(t);
  return static_cast<SHORT>((d[at] << 8) | d[at + 1]);
}
int CNiffImporter::TagByte(NIFF_TAG t, int at) { return CNiffReader::TagData(t)[at]; }

// A slice of type 1 starts a measure and its placement is added to the previous measure start;
// other slices count from the current measure start without moving it. Starts placed at 0 and 500
// put the second measure at 500, and an event at 120 in it lies at 620. Without a placement the
// clock stays as it was and the result is false.
bool CNiffImporter::StepClock(Clock& clock, NIFF_CHUNK slice) const {
  NIFF_TAG p = Tag(slice, kNiffTagAbsolutePlacement);
  if (!p) return false;
  const int px = TagShort(p, 0), py = TagShort(p, 2);
  if (ByteAt(slice, 0) == 1) {
    clock.measureStart += px;
    clock.x = clock.measureStart;
  } else {
    clock.x = clock.measureStart + px;
  }
  clock.y = py;
  return true;
}

// Always fills in a position: the clock's, plus the chunk's own placement if it has one. False
// tells the caller that only the slice position is known, so that it can choose its own default
// offset.
bool CNiffImporter::ObjectPos(const Clock& clock, NIFF_CHUNK c, LONG* x, LONG* y) const {
  *x = clock.x;
  *y = clock.y;
  NIFF_TAG p = Tag(c, kNiffTagAbsolutePlacement);
  if (!p) return false;
  *x += TagShort(p, 0);
  *y += TagShort(p, 2);
  return true;
}

// Converts a file distance into a stave distance by the ratio of the two widths: with 1000 in the
// file and 500 on the stave, 300 becomes 150. The product is formed in 64 bits so that it cannot
// overflow, and the result is kept within the signed 16-bit range. A source width of 0 leaves the
// value unscaled instead of dividing by it.
int CNiffImporter::ScaleX(LONG v) const {
  if (m_nSrcWidth == m_nDstWidth || m_nSrcWidth == 0) return static_cast<int>(std::clamp<LONG>(v, -32767, 32767));
  const long long r = static_cast<long long>(v) * m_nDstWidth / m_nSrcWidth;
  return static_cast<int>(std::clamp<long long>(r, -32767, 32767));
}
int CNiffImporter::ScaleY(LONG v) const {
  if (m_nSrcHeight == m_nDstHeight || m_nSrcHeight == 0) return static_cast<int>(std::clamp<LONG>(v, -32767, 32767));
  const long long r = static_cast<long long>(v) * m_nDstHeight / m_nSrcHeight;
  return static_cast<int>(std::clamp<long long>(r, -32767, 32767));
}
POINT CNiffImporter::PagePoint(LONG x, LONG y) const {
  // File positions count from the staff's top left corner, so negative y values lie above the
  // stave.
  return POINT{m_rcStave.left + ScaleX(x), m_rcStave.top + ScaleY(y)};
}
int CNiffImporter::StepY(int step) const {
  // Step 0 is the bottom line and step 8 the top line, each step being an eighth of the stave
  // height. On a stave 64 high, step 3 lies 24 above the bottom; negative steps fall below it.
  return m_rcStave.bottom - (((m_rcStave.bottom - m_rcStave.top) * step) >> 3);
}
// Gives null for offsets of 0 or less, so the -1 of a failed insertion can be passed in, but the
// result must be tested.
BYTE* CNiffImporter::Record(int offset) const {
  BYTE* st = RowStave(m_pRoot, 0);
  return st && offset > 0 ? st + stv::kRecords + offset : nullptr;
}
void CNiffImporter::HideRecord(int offset, bool hidden) {
  if (hidden && offset > 0) m_pScore->SetSymbolHidden(0, offset, 1);
}

void CNiffImporter::BeginStaff(int it) {
  // Sets the stave rectangle and both sizes that ScaleX, ScaleY, StepY and PagePoint work with, so
  // it must run before any of them and again after a change of staff. m_nFileStaffHeight stays in
  // file units: the default offsets derived from it are added before scaling.
  SetCurrentScore(m_pWorkspace);
  m_pScore->GetStaveRect(0, &m_rcStave);
  const NiffRect src = m_reader.GetStaffRect(it);
  m_nSrcWidth = src.right - src.left;
  m_nSrcHeight = src.bottom - src.top;
  m_nDstWidth = m_rcStave.right - m_rcStave.left;
  m_nDstHeight = m_rcStave.bottom - m_rcStave.top;
  m_nFileStaffHeight = m_nSrcHeight;
}

// ---------------------------------------------------------------------------------------------------------------
// System.

BOOL CNiffImporter::ConvertSystem(int it) {
  // The barlines go in for the whole system before any staff is converted. Failure here is the
  // only way this method returns FALSE.
  if (!BuildSystemBarlines(it)) return FALSE;
  SetCurrentScore(m_pWorkspace);
  const int staves = static_cast<int>(GetStaveCount(m_pRoot, 0) & 0xFFFF);
  for (int t = 0; t < staves && t != 0xFFFF; ++t) {
    SetCurrentScore(m_pWorkspace);
    // The stave on the page and the staff in the file are selected under the same index; the loop
    // ends as soon as either side has no such staff.
    if (!LOWORD(SelectStave(m_pRoot, 0, t)) || m_reader.SelectStaff(it, t) != t) break;
    // ConvertSignatures reads this flag and takes time signatures from the last staff only, so it
    // must be set before ConvertStaff.
    m_bLastStaffOfSystem = t == staves - 1;
    ConvertStaff(it);
  }
  SetCurrentScore(m_pWorkspace);
  m_pScore->ReleaseToLevel(0, LEVEL_SYSTEM);
  return TRUE;
}

BOOL CNiffImporter::BuildSystemBarlines(int it) {
  SetCurrentScore(m_pWorkspace);
  // A system whose first staff cannot be selected has no barlines to read; that is not treated as
  // an error.
  if (!LOWORD(SelectStave(m_pRoot, 0, 0)) || m_reader.SelectStaff(it, 0) != 0) return TRUE;
  BeginStaff(it);
  std::vector<BarEntry> list;
  Clock clock;
  // open means that further barline chunks join the last list entry. It survives a measure start
  // and ends at the next event slice, so lines on both sides of a measure start form one group.
  // The pending values hold a repeat or ending that came before the group's first barline.
  bool open = false, repeatPending = false, endingPending = false, notesAtStart = false, afterMeasureStart = false;
  int pendingFlags = 0, pendingCount = 0;
  for (NIFF_CHUNK c = m_reader.NextObject(it, 0); c; c = m_reader.NextObject(it, -2)) {
    if (Is(c, "tmsl")) {
      // Without a placement on the slice there is no position for what follows, so the whole
      // conversion of the system is given up.
      if (!StepClock(clock, c)) {
        CNiffReader::ReportError(kNiffNoGraphics, m_strPath.c_str());
        return FALSE;
      }
      const bool measureStart = ByteAt(c, 0) == 1;
      if (!measureStart) {
        open = repeatPending = endingPending = false;
        // An event at offset 0 right behind a measure start means that the measure start marks the
        // first note and not the barline. The barlines then need positions of their own.
        if (afterMeasureStart && TagShort(Tag(c, kNiffTagAbsolutePlacement), 0) == 0) notesAtStart = true;
      }
      afterMeasureStart = measureStart;
    } else if (Is(c, "barl")) {
      if (!open) {
        BarEntry e;
        e.x = clock.x;
        e.code = repeatPending ? 1 : 0;
        if (endingPending) e.endingFlags = pendingFlags, e.endingCount = pendingCount;
        list.push_back(e);
        open = true;
        repeatPending = endingPending = false;
      }
      BarEntry& e = list.back();
      const bool thick = ByteAt(c, 0) == 2;
      // The weights double per kind and quadruple per place, so the sum tells which line is thick.
      // Thin, thin is 2 + 8 = 10; thick, thin is 4 + 8 = 12. Lines after the third are counted but
      // add nothing to the code.
      static const int kThin[] = {2, 8, 32}, kThick[] = {4, 16, 64};
      if (e.barlines < 3) e.code += thick ? kThick[e.barlines] : kThin[e.barlines];
      ++e.barlines;
    } else if (Is(c, "rept")) {
      if (ShortAt(c, 0) != 10) continue;
      if (open) {
        list.back().code += 128;
      } else {
        repeatPending = true;
      }
    } else if (Is(c, "altg")) {
      const std::string_view text = m_reader.GetString(m_reader.GetChunkTextOffset(c));
      // Each digit from 1 to 9 is taken by itself and other characters are passed over: "1, 2"
      // gives first 1, last 2 and a count of 2, while "1-3" gives a count of 3. Text without such
      // a digit counts as 1, and a last digit below the first is raised to it.
      int first = 0, last = 0;
      for (char ch : text) {
        if (ch < '1' || ch > '9') continue;
        if (!first) first = ch - '0';
        last = ch - '0';
      }
      if (!first) first = 1;
      if (last < first) last = first;
      const int shape = ByteAt(c, 0);
      if (shape < 1 || shape > 3) continue;
      // Shapes 1 and 2 set one flag each and shape 3 sets both.
      const int flags = shape == 1 ? 0x01 : shape == 2 ? 0x10 : 0x11;
      const int count = last - first + 1;
      if (open) {
        list.back().endingFlags = flags;
        list.back().endingCount = count;
      } else {
        endingPending = true;
        pendingFlags = flags;
        pendingCount = count;
      }
    }
  }
  if (list.size() >= 2 && notesAtStart) PlaceBarlinesBetweenNotes(it, list);
  // PlaceBarlinesBetweenNotes leaves the reader on another staff, so staff 0 is selected again and
  // its scale restored before the entries are placed.
  m_reader.SelectStaff(it, 0);
  BeginStaff(it);
  for (const BarEntry& e : list) {
    SetCurrentScore(m_pWorkspace);
    SelectStave(m_pRoot, 0, 0);
    // Keeps the line inside the stave: a barline at the full width of the file staff would
    // otherwise fall on the right edge itself, one unit too far.
    const int x = std::clamp<int>(m_rcStave.left + ScaleX(e.x), 0, std::max<int>(0, m_rcStave.right - 1));
    const int off = OffsetOf(InsertBarlineAcrossSystem(m_pRoot, POINT{x, m_rcStave.top}, BarlineType(e.code)));
    if (off < 0) continue;
    if (BYTE* r = Record(off)) {
      r[nrec::kBarEnding] = static_cast<BYTE>(e.endingFlags);
      r[nrec::kBarEndingCount] = static_cast<BYTE>(e.endingCount);
    }
    m_pScore->LayoutBarline(off);
  }
  return TRUE;
}

// Pairs barline k with the k-th measure start after the first one and looks at all staves of the
// system. For each barline it keeps the rightmost last note and the leftmost following start, then
// takes the middle: last notes at 400 and 440 with the next measure at 500 give (500 + 440) / 2 =
// 470.
void CNiffImporter::PlaceBarlinesBetweenNotes(int it, std::vector<BarEntry>& list) {
  struct Acc {
    LONG lastNote = 0;
    // INT_MAX marks a barline for which no staff had a measure start; that entry keeps the
    // position it came with.
    LONG start = INT_MAX;
  };
  std::vector<Acc> acc(list.size());
  for (int t = 0; m_reader.SelectStaff(it, t) == t; ++t) {
    Clock clock;
    LONG lastNote = 0;
    std::size_t k = 0;
    bool firstStart = true;
    for (NIFF_CHUNK c = m_reader.NextObject(it, 0); c; c = m_reader.NextObject(it, -2)) {
      if (Is(c, "stem") || Is(c, "rest")) {
        lastNote = clock.x;
      } else if (Is(c, "tmsl")) {
        if (!StepClock(clock, c) || ByteAt(c, 0) != 1) continue;
        // The first measure start of a staff has no barline in front of it to place, so it must
        // not use up an index.
        if (firstStart) {
          firstStart = false;
          continue;
        }
        if (k < acc.size()) {
          acc[k].lastNote = std::max(acc[k].lastNote, lastNote);
          acc[k].start = std::min(acc[k].start, clock.measureStart);
        }
        ++k;
      }
    }
  }
  // The last entry is left out, as it closes the system and has no notes after it.
  for (std::size_t i = 0; i + 1 < list.size(); ++i)
    if (acc[i].start != INT_MAX) list[i].x = (acc[i].start + acc[i].lastNote) >> 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Staff.

void CNiffImporter::ConvertStaff(int it) {
  // The order matters: signatures come first, then ordinary notes, then grace notes if the first
  // pass met any. The converter runs with processing enabled only around ConvertStave and the
  // chord relayout. Slurs and trill lines are resolved last, since the note passes merely queue
  // them while the stems are still being built.
  BeginStaff(it);
  ConvertSignatures(it);
  if (ConvertNotes(it, 0)) ConvertNotes(it, 1);
  const ScoreConverterServices& converter = ScoreConverter();
  SetCurrentScore(m_pWorkspace);
  converter.EnableProcessing(TRUE);
  SetCurrentScore(m_pWorkspace);
  converter.ConvertStave(m_pWorkspace, m_pRoot, 0, static_cast<int>(GetStaveIndex(m_pRoot, 0) & 0xFFFF),
                         static_cast<int>(GetSystemIndex(m_pRoot, 0) & 0xFFFF),
                         static_cast<int>(GetPageIndex(m_pRoot, 0) & 0xFFFF),
                         static_cast<int>(GetScorePartIndex(m_pRoot, 0) & 0xFFFF));
  SetCurrentScore(m_pWorkspace);
  m_pScore->RelayoutChords(TRUE, 0);
  converter.EnableProcessing(FALSE);
  SetCurrentScore(m_pWorkspace);
  ConvertOtherObjects(it);
  ResolveSlurs();
  ResolveTrillLines();
}

void CNiffImporter::ConvertSignatures(int it) {
  // Each walk over the staff starts with a fresh clock and the first object, because a measure
  // position is only known by adding up the slices before it.
  Clock clock;
  for (NIFF_CHUNK c = m_reader.NextObject(it, 0); c; c = m_reader.NextObject(it, -2)) {
    SetCurrentScore(m_pWorkspace);
    if (Is(c, "tmsl"))
      StepClock(clock, c);
    else if (Is(c, "clef"))
      ConvertClef(c, clock);
    else if (Is(c, "keys"))
      ConvertKeySignature(c, clock);
    else if (Is(c, "time") && m_bLastStaffOfSystem)
      ConvertTimeSignature(c, clock);
  }
}

void CNiffImporter::ConvertClef(NIFF_CHUNK c, const Clock& clock) {
  LONG x = 0, y = 0;
  if (!ObjectPos(clock, c, &x, &y)) {
    // A clef without a placement goes half a staff height to the right of the system's start, or,
    // later in the system, the same distance in front of its time-slice, so that it precedes the
    // notes there.
    const LONG half = m_nFileStaffHeight / 2;
    y = half;
    x = clock.x == 0 ? half : clock.x - half;
  }
  const int shape = ByteAt(c, 0), step = ByteAt(c, 1), octave = ByteAt(c, 2);
  int code = 0;
  // The octave value splits shapes 1 and 2 into three clef codes each. Shape 3 is split by its
  // step instead: step 2 gives 3, step 4 gives 4 and anything else gives 5.
  switch (shape) {
    case 1:
      code = octave == 1 ? 6 : octave == 2 ? 7 : 1;
      break;
    case 2:
      code = octave == 1 ? 8 : octave == 2 ? 9 : 2;
      break;
    case 3:
      code = step == 2 ? 3 : step == 4 ? 4 : 5;
      break;
    case 4:
      code = 10;
      break;
    default:
      return;  // a shape without a clef code makes nothing
  }
  const POINT pt{m_rcStave.left + ScaleX(x), m_rcStave.top};
  const int off = OffsetOf(InsertClefAt(m_pRoot, pt, code));
  if (off < 0) return;
  // The first layout gives the record its box, whose width is needed to centre the clef on the
  // wanted x. At x 50 with a box 20 wide, the second layout uses 40. It is skipped when the result
  // would not lie right of the stave's left edge.
  m_pScore->LayoutClef(off, pt.x - m_rcStave.left, 0);
  if (const BYTE* r = Record(off)) {
    const int centred = pt.x - (nrec::Right(r) - nrec::Left(r)) / 2 - m_rcStave.left;
    if (centred > 0) m_pScore->LayoutClef(off, centred, 0);
  }
  HideRecord(off, HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertKeySignature(NIFF_CHUNK c, const Clock& clock) {
  LONG x = 0, y = 0;
  if (!ObjectPos(clock, c, &x, &y)) x = clock.x + m_nFileStaffHeight / 2;
  // Read as signed, so byte values from 128 up become negative and are rejected with the codes
  // above 14.
  const int code = static_cast<signed char>(ByteAt(c, 0));
  // Codes past seven sharps name no key.
  if (code < 0 || code > 14) return;
  // Codes 1 to 7 are flats and 8 to 14 sharps, each run counting from one. Code 3 becomes kind 16
  // with count 3, and code 10 becomes kind 1 with count 3. Code 0 is passed on as kind 16 with
  // count 0.
  const int kind = code >= 8 ? 1 : 16;
  const int count = code >= 8 ? code - 7 : code;
  const int off = OffsetOf(InsertKeySignatureRecord(m_pRoot, ScaleX(x), kind, count));
  HideRecord(off, HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertTimeSignature(NIFF_CHUNK c, const Clock& clock) {
  LONG x = 0, y = 0;
  if (!ObjectPos(clock, c, &x, &y)) x = clock.x + m_nFileStaffHeight / 2;
  const int top = ByteAt(c, 0), bottom = ByteAt(c, 1);
  // The top values 255 and 254 are special: they are passed on as numerator 0 over 4 or 2,
  // whatever the bottom byte holds.
  int num = top, den = bottom;
  if (top == 255)
    num = 0, den = 4;
  else if (top == 254)
    num = 0, den = 2;
  // A denominator of 0 is no time signature.
  if (den == 0) return;
  const POINT pt{m_rcStave.left + ScaleX(x), m_rcStave.top};
  const int off = OffsetOf(InsertTimeSignature(m_pRoot, pt, num, den));
  HideRecord(off, HasTag(c, kNiffTagInvisible));
}

// ---------------------------------------------------------------------------------------------------------------
// Notes and rests.

bool CNiffImporter::ConvertNotes(int it, int pass) {
  // Runs up to twice over the same chunks: pass 0 builds ordinary stems and rests, pass 1 the
  // grace stems. A stem chunk only stores its data; the record is made by its first notehead,
  // because the note value depends on the head shape together with flags or beams. The result is
  // true only when pass 0 met a grace stem.
  Clock clock;
  CStaveDrawContext ctx;
  SetCurrentScore(m_pWorkspace);
  ctx.Init(m_pScore, 0, nullptr);
  CGlyphMetrics metrics(&ctx);
  m_tuplets.clear();
  m_pendingTuplets.clear();

  // firstNote stays true from a stem chunk until a notehead of it has been inserted. newColumn
  // stays true from a time-slice until the first note or rest there has been placed.
  bool graceSeen = false, skipping = false, newColumn = false, firstNote = false;
  int column = -1, stem = -1, note = -1;
  NIFF_CHUNK stemChunk = nullptr, beam = nullptr, tremolo = nullptr, previous = nullptr;
  bool stemUp = false, stemPlaced = false;
  int flags = 0, voice = 255;
  LONG stemX = 0, stemY = 0;
  std::vector<NIFF_CHUNK> articulations, slurs;
  std::vector<std::pair<NIFF_CHUNK, NIFF_CHUNK>> ornaments;

  auto stemBoxLeft = [&]() -> int {
    const BYTE* r = Record(stem);
    return r ? nrec::Left(r) + m_rcStave.left : m_rcStave.left;
  };

  for (NIFF_CHUNK c = m_reader.NextObject(it, 0); c; previous = c, c = m_reader.NextObject(it, -2)) {
    SetCurrentScore(m_pWorkspace);
    const bool hidden = HasTag(c, kNiffTagInvisible);
    if (Is(c, "tmsl")) {
      StepClock(clock, c);
      newColumn = true;
      continue;
    }
    if (Is(c, "stem")) {
      const bool grace = HasTag(c, kNiffTagGraceNote);
      if (pass == 0 && grace) graceSeen = true;
      // For pass 0 the two sides are equal when the stem is a grace stem, for pass 1 when it is
      // not, so each pass leaves out the other's stems.
      skipping = (pass == 0) == grace;
      if (skipping) continue;
      stemChunk = c;
      // Without a placement tag the direction follows from the order in the slice: the first stem
      // points up, and one that comes after a placed note or rest points down.
      if (NIFF_TAG t = Tag(c, kNiffTagLogicalPlacement))
        stemUp = TagByte(t, 1) == 1;
      else
        stemUp = newColumn;
      NIFF_TAG f = Tag(c, kNiffTagNumberOfFlags);
      flags = f ? TagByte(f) : 0;
      NIFF_TAG v = Tag(c, kNiffTagVoiceId);
      // Voice ids are folded into four voices, so id 5 becomes 1; 255 stands for a stem without
      // the tag.
      voice = v ? TagShort(v) % 4 : 255;
      stemPlaced = ObjectPos(clock, c, &stemX, &stemY);
      firstNote = true;
      beam = tremolo = nullptr;
      articulations.clear();
      ornaments.clear();
      slurs.clear();
      stem = note = -1;
      continue;
    }
    if (skipping) continue;

    if (Is(c, "beam") || Is(c, "tmlo")) {
      // Beam and tremolo are read when the first notehead is inserted, so one that arrives later
      // has no effect on this stem. Hidden ones are ignored.
      if (!hidden) (Is(c, "beam") ? beam : tremolo) = c;
    } else if (Is(c, "note") && stemChunk) {
      // The step is signed: the byte FE is -2, two steps below the bottom line.
      const int step = static_cast<signed char>(ByteAt(c, 1));
      const int y = StepY(step);
      if (firstNote) {
        int shape = ByteAt(c, 0);
        // Shape 0 and shapes above 4 are treated as 4, the shape to which flags and beams are
        // normally added.
        if (shape == 0 || shape > 4) shape = 4;
        int code = shape, kind = 0, parts = 0;
        const int left = beam ? ByteAt(beam, 0) & 15 : 0, right = beam ? ByteAt(beam, 1) & 15 : 0;
        if (left || right) {
          code += std::max(left, right);
          kind = stemUp ? 10 : 6;
          // The left beam count goes into the high four bits and the right one into the low four.
          // With 2 beams left and 1 right on shape 4, the code is 4 + 2 = 6 and parts is 0x21.
          // Beams take precedence here; the flag count is used only when both sides are 0.
          parts = right | (left << 4);
        } else {
          code += flags;
          kind = code > 2 ? (stemUp ? 9 : 5) : 0;
        }
        code = std::min(code, 9);
        int x = 0, headLeft = 0;
        const bool fromSlice = newColumn || pass == 1;
        if (fromSlice) {
          const NoteValueRow row = LookupNoteValue(code);
          const int w = metrics.GetBoxWidth(pass == 1 ? row.graceHead : row.head);
          // A placed stem pointing up stands at the right side of its head, otherwise the position
          // is the head's left edge. With sx at 100 and a head 12 wide, the head spans 88 to 100
          // and is inserted at 94 in the first case, and spans 100 to 112 and is inserted at 106
          // in the second.
          const int sx = m_rcStave.left + ScaleX(stemX);
          if (stemPlaced && stemUp)
            headLeft = sx - w, x = sx - w / 2;
          else
            headLeft = sx, x = sx + w / 2;
        } else {
          x = stemBoxLeft();
        }
        const POINT pt{x, y};
        const DWORD res = pass == 0 ? StaveAddNote(m_pRoot, pt, code, 0, kind, TRUE, parts, voice)
                                    : StaveAddGraceNote(m_pRoot, pt, code, 0, kind, TRUE, parts);
        // firstNote is still true after a failure, so the next notehead of the stem tries again
        // and the queued marks are kept for it.
        if (OffsetOf(res) < 0) continue;
        column = static_cast<int>(LOWORD(GetChordColumnOffset(m_pRoot, 0)));
        stem = static_cast<int>(LOWORD(GetStemOffset(m_pRoot, 0)));
        note = AddedNote(RowStave(m_pRoot, 0), stem, {});
        // Overwrites the left edge chosen by the insertion with the one worked out from the file.
        // The column layout below has to come after this.
        if (fromSlice)
          if (BYTE* r = Record(stem)) WrW(r, nrec::kLeft, headLeft - m_rcStave.left);
        if (HasTag(stemChunk, kNiffTagInvisible)) {
          if (BYTE* r = Record(stem)) StaveRecord::SetHidden(r, true);
          if (BYTE* r = Record(note)) StaveRecord::SetHidden(r, true);
        }
        // The offset returned replaces the one held, so the marks below must be applied after this
        // call and not before it.
        stem = AddPendingTuplets(stem);
        for (NIFF_CHUNK a : articulations) ApplyArticulation(a, stem);
        for (const auto& [o, next] : ornaments) ApplyOrnament(o, next, column, stem);
        // Only the low three bits of the count are merged in; the other bits of the field stay as
        // they are.
        if (tremolo)
          if (BYTE* r = Record(stem))
            r[nrec::kStemTremolo] = static_cast<BYTE>(r[nrec::kStemTremolo] | (ByteAt(tremolo, 0) & 7));
        m_pScore->LayoutChordColumn(column, 0);
        for (NIFF_CHUNK s : slurs) QueueSlur(s, stemChunk, stem);
        articulations.clear();
        ornaments.clear();
        slurs.clear();
        firstNote = newColumn = false;
      } else if (stem > 0) {
        const BYTE* r = Record(stem);
        if (!r) continue;
        const POINT pt{nrec::Right(r) + m_rcStave.left - 1, y};
        // The steps are noted before the insertion so that AddedNote can tell the new head from
        // the older ones. The point lies one unit inside the right edge of the stem's box, which
        // ties the note to this group.
        const std::vector<int> before = StepsOfStem(RowStave(m_pRoot, 0), stem);
        const int off = OffsetOf(StaveAddChordNote(m_pRoot, pt, 0));
        if (off < 0) continue;
        note = AddedNote(RowStave(m_pRoot, 0), stem, before);
        if (HasTag(stemChunk, kNiffTagInvisible))
          if (BYTE* n = Record(note)) StaveRecord::SetHidden(n, true);
        m_pScore->LayoutChordColumn(column, 0);
      }
    } else if (Is(c, "rest")) {
      if (pass != 0) continue;
      const int shape = ByteAt(c, 0);
      int code = 0;
      const bool multi = shape == 12;
      if (multi) {
        NIFF_TAG numeral = Tag(c, kNiffTagRestNumeral);
        // The number of bars goes into the low seven bits below the marker 0x80: 8 bars give 136.
        // Counts are held between 1 and 127, and a rest without a numeral counts as one bar, which
        // is 129.
        code = numeral ? 0x80 | std::clamp(TagShort(numeral) & 0xFF, 1, 127) : 129;
      } else if (shape >= 1 && shape <= 9) {
        code = shape;
      } else {
        continue;
      }
      LONG rx = 0, ry = 0;
      const bool placed = ObjectPos(clock, c, &rx, &ry);
      const int y = StepY(static_cast<signed char>(ByteAt(c, 1)));
      NIFF_TAG v = Tag(c, kNiffTagVoiceId);
      const int restVoice = v ? TagShort(v) % 4 : 255;
      int x = 0, glyphLeft = 0, glyphTop = 0, half = 0;
      if (newColumn) {
        SIZE sz{};
        metrics.GetBoxSize(&sz, LookupNoteValue(multi ? 128 : code).rest);
        const int base = m_rcStave.left + ScaleX(rx);
        // A placement names the centre of the glyph, while a bare slice position is its left edge.
        // With a base of 100 and a glyph 12 wide, a placed rest has x 100 and left 94, an unplaced
        // one x 106 and left 100.
        x = placed ? base : base + sz.cx / 2;
        glyphLeft = x - sz.cx / 2;
        glyphTop = y - sz.cy / 2;
        if (multi) half = sz.cx / 2;
      } else {
        x = stemBoxLeft();
      }
      int res = -1;
      {
        // The cursor state is made for a multi-bar rest only and lives until the end of this
        // block, so it is gone before the layout below.
        std::unique_ptr<CScoreCursorState> keep;
        if (multi) keep = std::make_unique<CScoreCursorState>(m_pScore, 0, TRUE);
        res = OffsetOf(StaveAddNote(m_pRoot, POINT{x, y}, code, half, 0, FALSE, 0, restVoice));
        if (res >= 0 && !multi) {
          column = static_cast<int>(LOWORD(GetChordColumnOffset(m_pRoot, 0)));
          stem = static_cast<int>(LOWORD(GetStemOffset(m_pRoot, 0)));
        }
      }
      if (res < 0) continue;
      // A multi-bar rest has no stem record: the inserted record itself serves as the column, and
      // stem -1 keeps later marks from being applied to an older stem.
      if (multi) {
        column = res;
        stem = -1;
      } else if (newColumn) {
        if (BYTE* r = Record(stem))
          StaveRecord::SetPointBox(r, glyphLeft - m_rcStave.left, glyphTop - m_rcStave.top, 0, 0, 0);
      }
      if (hidden) {
        if (BYTE* r = Record(multi ? res : stem)) StaveRecord::SetHidden(r, true);
      }
      m_pScore->LayoutChordColumn(column, 0);
      // Articulations, ornaments and slurs that follow a rest now find no stem chunk and are
      // passed over. Clearing note keeps a later accidental or tie off the note before the rest.
      stemChunk = nullptr;
      note = -1;
      newColumn = false;
    } else if (Is(c, "acdl")) {
      // An accidental with an anchor override belongs to another object; ApplyOrnament picks up
      // those anchored to an ornament.
      if (!hidden && !HasTag(c, kNiffTagAnchorOverride) && note > 0) ApplyAccidental(c, note);
    } else if (Is(c, "pren")) {
      // previous advances on every turn of the loop, also after continue, so the parenthesis must
      // directly follow the accidental. ApplyAccidental clears this bit, which is why it is set
      // afterwards.
      if (previous && Is(previous, "acdl") && ByteAt(previous, 0) == 7 && note > 0)
        if (BYTE* r = Record(note)) r[nrec::kNoteAccidental] |= 0x04;
    } else if (Is(c, "augd")) {
      if (hidden || stem <= 0 || !stemChunk) continue;
      if (BYTE* r = Record(stem)) {
        // Dots are kept once per stem and not per head. Only those arriving while the group has a
        // single note are counted, so the dots repeated for further heads of a chord do not add
        // up. The count fills the low four bits and stops at 15.
        if (nrec::StemNotes(r) < 2) {
          const int dots = std::min((r[nrec::kStemDots] & 15) + 1, 15);
          r[nrec::kStemDots] = static_cast<BYTE>((r[nrec::kStemDots] & 0xF0) | dots);
        }
      }
    } else if (Is(c, "artc")) {
      if (hidden || !stemChunk) continue;
      // Before the first notehead there is no stem record to write to, so the mark waits in the
      // list.
      if (firstNote)
        articulations.push_back(c);
      else if (stem > 0)
        ApplyArticulation(c, stem);
    } else if (Is(c, "ornm")) {
      if (!stemChunk) continue;
      // The following chunk is kept with the ornament because ApplyOrnament may find the
      // ornament's accidental there.
      NIFF_CHUNK next = m_reader.NextSibling(c);
      if (firstNote)
        ornaments.emplace_back(c, next);
      else if (stem > 0)
        ApplyOrnament(c, next, column, stem);
    } else if (Is(c, "slur")) {
      if (!stemChunk) continue;
      if (firstNote)
        slurs.push_back(c);
      else if (stem > 0)
        QueueSlur(c, stemChunk, stem);
    } else if (Is(c, "tie ")) {
      // Only a tie chunk with a node count makes a tie. Direction 1 is queued as -1, another value
      // as 1, and a tie without the tag as 0.
      if (HasTag(c, kNiffTagNumberOfNodes) && note > 0 && stem > 0) {
        NIFF_TAG d = Tag(c, kNiffTagTieDirection);
        QueueTie(stem, note, d ? (TagByte(d) == 1 ? -1 : 1) : 0, hidden);
      }
    } else if (Is(c, "tupl")) {
      QueueTuplet(c);
    }
  }
  return graceSeen;
}

void CNiffImporter::ApplyAccidental(NIFF_CHUNK c, int noteOffset) {
  BYTE* r = Record(noteOffset);
  if (!r) return;
  // Indexed by shape 1 to 5; other shapes clear the accidental. The two lowest bits of the field
  // are kept: 0x31 with shape 3 becomes 0x01 | 0x08 = 0x09.
  static const BYTE kBits[] = {0, 0x30, 0x20, 0x08, 0x80, 0xC0};
  const int shape = ByteAt(c, 0);
  const BYTE bits = shape >= 1 && shape <= 5 ? kBits[shape] : 0;
  r[nrec::kNoteAccidental] = static_cast<BYTE>((r[nrec::kNoteAccidental] & 0x03) | bits);
}

void CNiffImporter::ApplyArticulation(NIFF_CHUNK c, int stemOffset) {
  BYTE* r = Record(stemOffset);
  if (!r) return;
  const int code = ShortAt(c, 0);
  NIFF_TAG t = Tag(c, kNiffTagLogicalPlacement);
  const int vertical = t ? TagByte(t, 1) : 0;
  bool above = vertical == 1;
  // Without a stated side, code 8 goes above and the others follow bit 0x04 of the stem flags.
  if (vertical != 1 && vertical != 2) above = code == 8 || (r[nrec::kStemFlags] & 0x04);
  const int below = above ? 0 : 1;
  BYTE& a = r[nrec::kStemArticulations];
  BYTE& b = r[nrec::kStemArticulation5];
  // Each code has its own two-bit field, holding 2 for above and 3 for below, so setting one
  // articulation leaves the others alone. Code 3 uses bits 4 and 5: below is 3 << 4 = 48. Code 8
  // has its field in a second byte. Codes without a case change nothing here.
  switch (code) {
    case 1:
      a = static_cast<BYTE>((a & ~0x03) | (2 + below));
      break;
    case 2:
      a = static_cast<BYTE>((a & ~0x0C) | (above ? 8 : 12));
      break;
    case 3:
      a = static_cast<BYTE>((a & ~0x30) | (above ? 32 : 48));
      break;
    case 4:
      a = static_cast<BYTE>((a & ~0xC0) | (above ? 128 : 192));
      break;
    case 8:
      b = static_cast<BYTE>((b & ~0x03) | (2 + below));
      break;
    default:
      break;
  }
}

void CNiffImporter::ApplyOrnament(NIFF_CHUNK c, NIFF_CHUNK next, int /*columnOffset*/, int stemOffset) {
  BYTE* r = Record(stemOffset);
  if (!r) return;
  NIFF_TAG t = Tag(c, kNiffTagLogicalPlacement);
  const int vertical = t ? TagByte(t, 1) : 0;
  bool above = vertical == 1;
  if (vertical != 1 && vertical != 2) above = (r[nrec::kStemFlags] & 0x04) != 0;
  int accidental = 0;
  if (next && Is(next, "acdl")) {
    NIFF_TAG anchor = m_reader.FindTag(next, kNiffTagAnchorOverride);
    // The accidental counts only when its anchor names the ornament; otherwise it belongs to a
    // note and the ornament stays plain.
    if (anchor && GetBE32(CNiffReader::TagData(anchor)) == NiffId("ornm")) accidental = ByteAt(next, 0);
  }
  const int code = ShortAt(c, 0);
  if (code == 7 || code == 10) {
    // The accidental is folded into the trill variant: 4, 2 and 3 give 2, 4 and 6, and none gives
    // 1. Trills leave before the test for invisibility, so hidden ones are queued as well.
    const int variant = accidental == 4 ? 2 : accidental == 2 ? 4 : accidental == 3 ? 6 : 1;
    QueueTrill(c, stemOffset, variant);
    return;
  }
  if (HasTag(c, kNiffTagInvisible)) return;
  std::size_t at = 0;
  if (code == 1)
    at = nrec::kStemOrnament1;
  else if (code == 2)
    at = nrec::kStemOrnament2;
  else if (code == 5)
    at = nrec::kStemOrnament3;
  else
    return;
  // The base value tells the side and the low bits the accidental: above with accidental 2 is 0x80
  // | 0x04 = 0x84. The byte is replaced as a whole, so a second ornament of the same kind
  // overrides the first.
  BYTE v = above ? 0x80 : 0xC0;
  if (accidental == 2)
    v |= 0x04;
  else if (accidental == 3)
    v |= 0x08;
  else if (accidental == 4)
    v |= 0x02;
  r[at] = v;
}

// ---------------------------------------------------------------------------------------------------------------
// Other objects.

void CNiffImporter::ConvertOtherObjects(int it) {
  Clock clock;
  // Pedal points are gathered during the walk and joined after it. Articulation and rest chunks
  // come by a second time here, but their converters accept only codes that the note passes leave
  // out.
  m_pedals.clear();
  for (NIFF_CHUNK c = m_reader.NextObject(it, 0); c; c = m_reader.NextObject(it, -2)) {
    SetCurrentScore(m_pWorkspace);
    if (Is(c, "tmsl")) {
      StepClock(clock, c);
      continue;
    }
    LONG x = 0, y = 0;
    const bool placed = ObjectPos(clock, c, &x, &y);
    if (Is(c, "dynm"))
      ConvertDynamic(c, x, y, placed);
    else if (Is(c, "rept"))
      ConvertRepeatMark(c, x, y, placed);
    else if (Is(c, "tmpo"))
      ConvertTempo(c, x, y, placed);
    else if (Is(c, "hrpn"))
      ConvertHairpin(c, x, y, placed);
    else if (Is(c, "octv"))
      ConvertOttava(c, x, y, placed);
    else if (Is(c, "pdlp"))
      ConvertPedal(c, x, y, placed);
    else if (Is(c, "fing"))
      ConvertFingering(c, x, y, placed);
    else if (Is(c, "artc"))
      ConvertBowing(c, x, y, placed);
    else if (Is(c, "rest"))
      ConvertBreathMark(c, x, y, placed);
  }
  SetCurrentScore(m_pWorkspace);
  ResolvePedalLines();
}

void CNiffImporter::ConvertDynamic(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  // Maps the file's code to the variant of the dynamic; 0 means no counterpart and the mark is
  // dropped. Codes 16 and 17 share variant 1, and 18 and 19 share variant 2.
  static const int kVariants[20] = {0, 13, 3, 4, 5, 6, 7, 8, 9, 10, 14, 0, 11, 12, 0, 0, 1, 1, 2, 2};
  const int code = ByteAt(c, 0);
  if (code >= 20 || !kVariants[code]) return;
  const int variant = kVariants[code];
  // Without a placement the mark sits a quarter of the staff height above the stave, still in file
  // units because PagePoint scales it.
  if (!placed) y = -(m_nFileStaffHeight / 4);
  const POINT p = PagePoint(x, y);
  CStaveDrawContext ctx;
  ctx.Init(m_pScore, 0, nullptr);
  SIZE sz{};
  const int row = SymbolTableT3().Find("dyns", variant);
  if (row >= 0) CGlyphMetrics(&ctx).GetBoxSize(&sz, SymbolTableT3().GetEntry(row).nSymbol);
  // The file position is the lower left corner of the glyph, but the insertion is given its
  // centre. The box is then written from the corner again, so the mark stays where the file has
  // it.
  const int off = OffsetOf(StaveInsertDynamic(m_pRoot, POINT{p.x + sz.cx / 2, p.y - sz.cy / 2}, variant));
  if (off < 0) return;
  if (BYTE* r = Record(off))
    StaveRecord::SetPointBox(r, p.x - m_rcStave.left, p.y - sz.cy - m_rcStave.top, 0, 0, sz.cx / 2);
  m_pScore->LayoutDynamic(off);
  HideRecord(off, HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertRepeatMark(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  static const int kVariants[22] = {0, 6, 8, 0, 0, 0, 0, 10, 0, 0, 0, 0, 3, 4, 0, 0, 7, 5, 0, 9, 1, 2};
  const int code = ShortAt(c, 0);
  if (code < 0 || code >= 22 || !kVariants[code]) return;
  const int variant = kVariants[code];
  if (!placed) y = -(m_nFileStaffHeight / 2);
  const POINT p = PagePoint(x, y);
  CStaveDrawContext ctx;
  ctx.Init(m_pScore, 0, nullptr);
  SIZE sz{};
  const int row = SymbolTableT4().Find("repe", variant);
  if (row >= 0) CGlyphMetrics(&ctx).GetBoxSize(&sz, SymbolTableT4().GetEntry(row).nSymbol);
  const int off = OffsetOf(StaveInsertRepeatMark(m_pRoot, p, variant));
  if (off < 0) return;
  if (BYTE* r = Record(off))
    StaveRecord::SetPointBox(r, p.x - sz.cx / 2 - m_rcStave.left, p.y - m_rcStave.top, 0, 0, sz.cx / 2);
  m_pScore->LayoutRepeatMark(off);
  HideRecord(off, HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertTempo(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  int num = 0, den = 0, bpm = 0;
  if (!m_reader.GetTempo(c, num, den, bpm)) return;
  const LONG textOffset = m_reader.GetChunkTextOffset(c);
  if (!placed) y = -(m_nFileStaffHeight / 4);
  const POINT p = PagePoint(x, y);
  const bool hidden = HasTag(c, kNiffTagInvisible);
  // A mark without text is a metronome mark; one with text is matched against the known tempo
  // words below, and its number is not used.
  if (textOffset < 0) {
    // Speeds outside 20 to 300 are cleared, which makes the test below drop the mark.
    if (bpm < 20 || bpm > 300) bpm = 0;
    int unit = 0;
    if (num == 1 && den == 8)
      unit = 5;
    else if (num == 1 && den == 4)
      unit = 4;
    else if (num == 1 && den == 2)
      unit = 3;
    else if (num == 3 && den == 8)
      unit = 260;
    if (!bpm || !unit) return;
    if (m_bTempoSet) {
      CTempoMarkRef mark(m_pScore, 0, -1);
      const RECT r{p.x, p.y, p.x, p.y};
      const int off = mark.Insert(r, unit, bpm);
      if (off < 0) return;
      m_pScore->LayoutTempoMark(0, off, p.x - m_rcStave.left, TRUE);
      if (BYTE* rec = Record(off)) {
        // Layout has set the box by its own rules; this shifts it so that its bottom meets the
        // file position. A bottom at 30 with 18 wanted moves both edges by -12.
        const int dy = (p.y - m_rcStave.top) - nrec::Bottom(rec);
        WrW(rec, nrec::kTop, nrec::Top(rec) + dy);
        WrW(rec, nrec::kBottom, nrec::Bottom(rec) + dy);
      }
      HideRecord(off, hidden);
    } else {
      // A new score holds the default tempo: the file's first tempo mark becomes the score's tempo.
      WrW(m_pRoot->raw, root::kTempo, static_cast<int>(CTempoMarkRef::TempoToQuarterTempo(bpm, unit)));
      WrW(m_pRoot->raw, root::kTempoBase, unit);
      m_bTempoSet = true;
    }
    return;
  }
  std::string_view text = m_reader.GetString(textOffset);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Compares the whole text without regard to case. The length is tested first because the view is
  // not known to end in a terminator.
  auto same = [&](const char* word) {
    const std::size_t n = std::strlen(word);
    if (text.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
        return false;
    return true;
  };
  static const char* const kWords[] = {"Lento",   "Largo",      "Adagio", "Andante",
                                       "Allegro", "Allegretto", "Presto", "Prestissimo"};
  // The position in the list plus one is both the row looked up for the glyph and the variant
  // inserted, so the order of the words must not change.
  for (int i = 0; i < 8; ++i) {
    if (!same(kWords[i])) continue;
    CStaveDrawContext ctx;
    ctx.Init(m_pScore, 0, nullptr);
    int values[3] = {};
    LookupColumnTable(i + 1, g_ctTempoWords, values);
    SIZE sz{};
    CGlyphMetrics(&ctx).GetBoxSize(&sz, values[0]);
    const int off = OffsetOf(StaveInsertTempoWord(m_pRoot, POINT{p.x + sz.cx / 2, p.y - sz.cy / 2}, i + 1));
    if (off < 0) return;
    if (BYTE* r = Record(off))
      StaveRecord::SetPointBox(r, p.x - m_rcStave.left, p.y - sz.cy - m_rcStave.top, 0, 0, sz.cx / 2);
    m_pScore->LayoutTempoWord(off);
    HideRecord(off, hidden);
    return;
  }
  // Text that matches none of these words leaves no record.
  if (same("Rit.") || same("Ritenuto"))
    InsertTempoSpanner("ritt", 16, p.x, p.y, hidden);
  else if (same("Accel.") || same("Accelerando"))
    InsertTempoSpanner("acct", 4, p.x, p.y, hidden);
  else if (same("Decel."))
    InsertTempoSpanner("acct", 8, p.x, p.y, hidden);
}

void CNiffImporter::InsertTempoSpanner(const char* tag, int variant, int x, int y, bool hidden) {
  // The line ends at the stave's right edge rather than a stave width past its start.
  const int half = (m_rcStave.bottom - m_rcStave.top) / 2;
  const RECT r{x, y - half, std::min<LONG>(x + (m_rcStave.right - m_rcStave.left), m_rcStave.right - 1), y};
  CPairedSymbolGroup group(m_pScore, 0);
  const int off = group.Create(tag, variant, &r);
  if (off > 0) HideRecord(off, hidden);
}

void CNiffImporter::ConvertHairpin(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  NIFF_TAG w = Tag(c, kNiffTagWidth), h = Tag(c, kNiffTagHeight);
  // A hairpin cannot be guessed: without position, width and height it is left out.
  if (!placed || !w || !h) return;
  const POINT p = PagePoint(x, y);
  // Width and height are distances from the start point, so they are scaled without adding the
  // stave's origin again.
  const POINT pts[2] = {p, POINT{p.x + ScaleX(TagShort(w)), p.y + ScaleY(TagShort(h))}};
  const LONG res = InsertSpanner(m_pRoot, pts, REC_DYNA, ByteAt(c, 0) == 1 ? 2 : 1);
  if (res == -1) return;
  const int off = static_cast<SHORT>(LOWORD(res));
  m_pScore->LayoutHairpin(off);
  HideRecord(off, HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertOttava(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  NIFF_TAG w = Tag(c, kNiffTagWidth);
  if (!placed || !w || ByteAt(c, 0) == 0) return;
  const POINT p = PagePoint(x, y);
  const int half = (m_rcStave.bottom - m_rcStave.top) / 2;
  const RECT r{p.x, p.y - half, p.x + ScaleX(TagShort(w)), p.y};
  CPairedSymbolGroup group(m_pScore, 0);
  // The rectangle reaches half a stave height up from the file position, and the second byte
  // chooses between the two variants.
  const int off = group.Create("all8", ByteAt(c, 1) == 1 ? 0x1000 : 0x2000, &r);
  if (off > 0) HideRecord(off, HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertPedal(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  const int shape = ByteAt(c, 0);
  if (!placed) y = -(m_nFileStaffHeight / 2);
  const POINT p = PagePoint(x, y);
  const bool hidden = HasTag(c, kNiffTagInvisible);
  if (shape == 1 || shape == 2) {
    HideRecord(InsertPaletteSymbol(shape == 1 ? 16532 : 16533, p.x, p.y, false), hidden);
    return;
  }
  // The remaining shapes form pedal lines, whose chunks are linked by the id, so one without it
  // cannot be joined to anything.
  NIFF_TAG id = Tag(c, kNiffTagId);
  if (!id) return;
  int kind = 0;
  if (shape == 4 || shape == 5 || shape == 8)
    kind = 16;
  else if (shape == 6 || shape == 7)
    kind = 32;
  else
    return;
  NIFF_TAG h = Tag(c, kNiffTagHeight);
  // The height is a file size like every other and is scaled as one.
  const int height = h ? ScaleY(TagShort(h)) : (m_rcStave.bottom - m_rcStave.top) / 2;
  // The chunk with the node count opens a line and carries its kind and height; later chunks of
  // the same id add only a point. ResolvePedalLines works on them after the walk.
  if (HasTag(c, kNiffTagNumberOfNodes))
    AddPedalStart(p.x, p.y, kind, height, TagShort(id), hidden);
  else
    AddPedalPoint(p.x, p.y, TagShort(id));
}

void CNiffImporter::ConvertFingering(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  NIFF_TAG anchor = Tag(c, kNiffTagAnchorOverride);
  // Only fingerings anchored to a time-slice and with a position of their own are taken.
  if (!placed || !anchor || GetBE32(CNiffReader::TagData(anchor)) != NiffId("tmsl")) return;
  const int shape = ByteAt(c, 0);
  if (shape < 1 || shape > 10) return;
  const POINT p = PagePoint(x, y);
  // Shapes 1 to 10 map to the consecutive palette ids 16536 to 16545.
  HideRecord(InsertPaletteSymbol(16535 + shape, p.x, p.y, false), HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertBowing(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  const int code = ShortAt(c, 0);
  NIFF_TAG anchor = Tag(c, kNiffTagAnchorOverride);
  // Codes 5 and 6 are those ApplyArticulation ignores, so no mark is made twice.
  if ((code != 5 && code != 6) || !placed || !anchor || GetBE32(CNiffReader::TagData(anchor)) != NiffId("tmsl")) return;
  const POINT p = PagePoint(x, y);
  HideRecord(InsertPaletteSymbol(code == 5 ? 16550 : 16549, p.x, p.y, true), HasTag(c, kNiffTagInvisible));
}

void CNiffImporter::ConvertBreathMark(NIFF_CHUNK c, LONG x, LONG y, bool placed) {
  // ConvertNotes passes over rest shape 14, which is handled here as a mark without a duration.
  if (ByteAt(c, 0) != 14 || !placed) return;
  const POINT p = PagePoint(x, y);
  HideRecord(InsertPaletteSymbol(16551, p.x, p.y, true), HasTag(c, kNiffTagInvisible));
}

int CNiffImporter::InsertPaletteSymbol(int paletteId, int x, int y, bool centred) {
  const int row = SymbolTableT1().FindByPaletteId(paletteId);
  if (row < 0) return -1;
  const SymbolCode& e = SymbolTableT1().GetEntry(row);
  // Zeroed and one longer than the code, so the four copied characters are always terminated.
  char tag[5] = {};
  std::memcpy(tag, e.szCode, 4);
  CStaveDrawContext ctx;
  ctx.Init(m_pScore, 0, nullptr);
  SIZE sz{};
  CGlyphMetrics(&ctx).GetBoxSize(&sz, e.nSymbol);
  const int w = sz.cx, h = sz.cy;
  // A centred symbol is inserted at the given point; otherwise the point is the lower left corner
  // and is moved to the glyph's middle.
  const POINT at = centred ? POINT{x, y} : POINT{x + w / 2, y - h / 2};
  CCodedSymbolRef mark(tag, m_pScore, 0, -1);
  const int off = mark.Insert(RECT{at.x, at.y, at.x, at.y}, e.nVariant);
  if (off < 0) return -1;
  if (BYTE* r = Record(off)) {
    const int left = (centred ? x - h / 2 : x) - m_rcStave.left;
    const int top = (centred ? y - h / 2 : y - h) - m_rcStave.top;
    StaveRecord::SetBoxAt(r, left, top, w, h);
    StaveRecord::SetHalfWidth(r, w / 2);
  }
  return off;
}
