/*
 * Turns a score into a NIFF tree and then into a file, with Export as the entry point. Export
 * clears the state of the last run, WriteSetup fills the score-level chunks and the string table,
 * and WriteData descends through score parts, pages, systems and staves until WriteRecord hands
 * each record to a writer chosen by its tag. The builders return 1 to go on and 0 to stop; a 0
 * passes straight up to WriteFile, whose own codes run the other way, with 0 for success. Ids,
 * time clocks, link maps and held marks live in members, because they must outlast the stave that
 * set them.
 */
#include "niff/export/niff_writer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "niff/export/niff_records.h"
#include "platform/files/safe_save.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/symbol_ref.h"

namespace {

// Reads a fixed-size character field that may be filled to its last byte with no terminator:
// strnlen stops at the field's end, so a full field yields exactly size characters.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The score-level page format.
ST_PAGE ScorePageFormat(ScoreRoot* s) {
  // The format sits at a byte offset in the root, so it is copied out rather than read through a
  // cast pointer, which could break alignment or aliasing rules.
  ST_PAGE f{};
  std::memcpy(&f, ScoreRootBytes(s) + root::kPageFormat, sizeof f);
  return f;
}

}  // namespace

CNiffWriter::CNiffWriter() = default;
CNiffWriter::~CNiffWriter() = default;

// Must run before each export: link ids and held records from an earlier score would otherwise be
// matched against the new one. The id counter restarts at -1 because NewId increments first, which
// makes 0 the first id handed out.
void CNiffWriter::Reset() {
  m_form.reset();
  // The string table belongs to the tree just freed, so the pointer must go with it.
  m_pStrings = nullptr;
  m_nNextId = -1;
  for (LinkMap* m :
       {&m_beamLinks, &m_hairpinLinks, &m_tieLinks, &m_tupletLinks, &m_slurLinks, &m_trillLinks, &m_octaveLinks})
    m->clear();
  m_pedalLinks.clear();
  for (auto* l :
       {&m_pendingSlurs, &m_pendingTrills, &m_pendingTempoChanges, &m_pendingRitardandos, &m_pendingSforzandos})
    l->clear();
  for (CNiffTimeClock& c : m_aClocks) c.Reset();
  m_pClock = nullptr;
  for (int i = 0; i < 4; ++i) {
    m_aVerseId[i] = -1;
    m_aVerseContinues[i] = 0;
  }
  m_pScore = nullptr;
}

// Asks the document for its current root at each call instead of keeping the pointer. m_pScore
// must be set, so nothing may call this before Export has stored the score.
ScoreRoot* CNiffWriter::Score() const { return m_pScore->Current(); }

// The result starts as 1 and changes only when WriteFile returns, so running out of memory part
// way reports an unbuilt tree. The clocks are left as they stand at the end, which lets GetClock
// read the final state of the last score part walked.
int CNiffWriter::Export(CKVXScore* score, const char* path) {
  Reset();
  if (!score || !path) return 1;
  m_pScore = score;
  int result = 1;
  try {
    m_form.reset(niff::New<CNiffForm>(kNiffFormOwn));
    // Allocation can fail in two ways here: no object at all, or an object that has flagged its
    // own failure.
    if (!m_form || m_form->m_bFailed) {
      m_form.reset();
      return 1;
    }
    // Lives in the try block, so its destructor puts the cursor row back on normal return and also
    // when bad_alloc unwinds the walk.
    CScoreCursorState saved(score, 0, TRUE);
    result = WriteFile(0, path, "1.0", TRUE);
  } catch (const std::bad_alloc&) {
    // Memory for the writer's own maps and lists ran out: the tree was not built.
    result = 1;
  }
  m_form.reset();
  m_pStrings = nullptr;
  return result;
}

int CNiffWriter::WriteFile(int row, const char* path, const char* version, BOOL /*allScoreParts*/) {
  // The form's failure flag is tested as well as the two results, because callers do not check
  // everything, for instance what AddString returns. Nothing at the path has been touched yet.
  if (!WriteSetup(version) || !WriteData(row) || m_form->m_bFailed) return 1;
  try {
    // A target held open elsewhere refuses the write, as an exclusive open of it would; the lock is held until
    // the new file has replaced it.
    CFile holder;
    CFileException held;
    // Just a sharing violation ends the export here. A path with no file yet also fails this open,
    // which is normal for a new export, and any other obstacle is left for the save below to meet.
    if (!holder.Open(path, CFile::modeRead | CFile::shareExclusive, &held) &&
        held.m_cause == CFileException::sharingViolation)
      return 2;
    CSafeSaveFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &error)) return 2;
    if (!m_form->Write(file)) {
      // Gives up the new file before returning; Commit is reached only when the whole tree has
      // been written.
      file.Abort();
      return 1;
    }
    file.Commit();
  } catch (CFileException& e) {
    e.Delete();
    return 2;
  }
  return 0;
}

int CNiffWriter::WriteSetup(const char* version) {
  CNiffForm& f = *m_form;
  ScoreRoot* s = Score();
  if (!f.NewChunkLengthTable()) return 0;
  CNiffNiffInfo* info = f.NewNiffInfo();
  if (!info) return 0;
  info->SetVersion(version);
  info->SetProgramType(2);
  const ST_PAGE page = ScorePageFormat(s);
  // Chooses the unit code and the number of units from the page format. With nDpi 40, nUnit 1
  // gives code 2 and 400, nUnit 2 gives code 2 and 40, and any other nUnit gives code 1 and 40.
  if (page.nUnit == 1) {
    info->SetStandardUnits(2);
    info->SetAbsoluteUnits(page.nDpi * 10);
  } else {
    info->SetStandardUnits(page.nUnit == 2 ? 2 : 1);
    info->SetAbsoluteUnits(page.nDpi);
  }
  info->SetMidiClocksPerQuarter(-1);
  const int scoreParts = LOWORD(GetScorePartCount(s));
  // Uses the same test as WriteData's "several", so this count and the indexed score part headers
  // on the pages appear together or not at all.
  if (scoreParts > 1) {
    CNiffTagScorePartCount* t = f.TagScorePartCount(info);
    if (!t) return 0;
    t->SetValue(scoreParts);
  }
  CNiffList* parts = f.NewPartsList();
  if (!parts) return 0;
  // Must be stored before the first part is made: without a table AddString returns -1 and the
  // names would be lost.
  m_pStrings = f.NewStringTable();
  if (!m_pStrings) return 0;
  const CInstrumentList* instruments = GetInstrumentList(s);
  // At most 256 entries are read, whatever wCount says.
  for (int i = 0; i < instruments->wCount && i < 256; ++i) {
    const InstrumentEntry& e = instruments->entries[i];
    CNiffPart* part = f.NewPart(parts);
    if (!part) return 0;
    part->SetPartId(e.wIndex);
    part->SetName(AddString(FieldText(e.szName, sizeof e.szName).c_str()));
    part->SetAbbreviation(AddString(FieldText(e.szAbbrev, sizeof e.szAbbrev).c_str()));
    part->SetStaffCount(0);
    part->SetMidiChannel(0);
    part->SetMidiCable(0);
    // Keeps the low byte alone, so a negative transposition is stored in two's complement: -2
    // becomes 254.
    part->SetTransposition(e.nTranspose & 0xff);
  }
  CNiffList* fonts = f.NewFontsList();
  if (!fonts) return 0;
  const CTextStyleArray& styles = m_pScore->m_styles;
  for (int i = 0; i < styles.GetSize(); ++i) {
    const LOGFONT& lf = styles[i].lf;
    CNiffFontDescription* font = f.NewFontDescription(fonts);
    if (!font) return 0;
    font->SetFontName(AddString(FieldText(lf.lfFaceName, sizeof lf.lfFaceName).c_str()));
    // A LOGFONT gives a character height as a negative number, so the factor is negative too:
    // lfHeight -12 gives size 240.
    font->SetFontSize(static_cast<SHORT>(lf.lfHeight * -20));
    font->SetSpaceWidth(0);
    font->SetWhere(-1);
    // Packs the style as bits, so a bold italic font gives 3. Bold means a weight of exactly 700;
    // a weight of 600 or 800 does not set the bit.
    font->SetStyle((lf.lfWeight == 700 ? 1 : 0) | (lf.lfItalic ? 2 : 0) | (lf.lfUnderline ? 4 : 0));
  }
  CNiffList* infoList = f.NewInfoList();
  if (!infoList) return 0;
  CNiffInfoText* text = f.NewRightsNotice(infoList);
  if (!text) return 0;
  text->SetText(niff_info::kRightsNotice);
  if (!(text = f.NewEngineer(infoList))) return 0;
  text->SetText(niff_info::kEngineer);
  if (!(text = f.NewSoftware(infoList))) return 0;
  text->SetText(niff_info::kSoftware);
  // Unlike the three fixed texts above, composer and title get an entry only when they are not
  // empty.
  const CString composer = m_pScore->GetComposer();
  if (!composer.IsEmpty()) {
    if (!(text = f.NewArtist(infoList))) return 0;
    text->SetText(composer.c_str());
  }
  const CString title = m_pScore->GetTitle();
  if (!title.IsEmpty()) {
    if (!(text = f.NewName(infoList))) return 0;
    text->SetText(title.c_str());
  }
  return 1;
}

int CNiffWriter::WriteData(int row) {
  // Brings the row up to score level first, so that the score parts are selected from a known
  // position.
  m_pScore->ReleaseToLevel(row, LEVEL_SCORE);
  const int n = LOWORD(GetScorePartCount(Score()));
  for (int i = 0; i < n; ++i)
    if (!WriteScorePart(row, i, n > 1)) return 0;
  return 1;
}

// Pages and systems are stepped with SELECT_NEXT and staves by index; each loop ends when the
// level returned is no longer the one asked for. That is the normal end and not an error.
int CNiffWriter::WriteScorePart(int row, int index, BOOL several) {
  ScoreRoot* s = Score();
  if (!LOWORD(SelectScorePart(s, row, index))) return 0;
  // Each score part counts its time from the start again, while staves of one part share a clock
  // across systems and pages within it.
  for (CNiffTimeClock& c : m_aClocks) c.Reset();
  // Holds the index for the first page alone: it is set to -1 after that page's header, and is -1
  // throughout when there is a single score part.
  int header = several ? index : -1;
  bool firstStaff = true;
  while (LOWORD(SelectPage(Score(), row, SELECT_NEXT)) == LEVEL_PAGE) {
    if (!WritePageHeader(row, header)) return 0;
    header = -1;
    while (LOWORD(SelectSystem(Score(), row, SELECT_NEXT)) == LEVEL_SYSTEM) {
      if (!WriteSystem(row)) return 0;
      for (int st = 0; LOWORD(SelectStave(Score(), row, st)) == LEVEL_STAVE; ++st) {
        // A stave whose part is unknown (no list, a short list, a byte above 35) runs on the clock of part 0.
        const int part = m_pScore->GetStavePart(row, st);
        m_pClock = &m_aClocks[part >= 0 && part < 36 ? part : 0];
        if (!WriteStaff(row, st, firstStaff)) return 0;
        // Cleared after the first staff of the score part, so the opening tempo is written once
        // and not again on later staves or systems.
        firstStaff = false;
        if (!WriteStaffObjects(row)) return 0;
        // The record walk moves the row within the stave, so the stave is selected again before
        // the loops step on from it.
        SelectStave(Score(), row, st);
      }
    }
  }
  return 1;
}

// Without a page format the size is written as 0 by 0 rather than failing. A headerIndex of 0 or
// more adds the score part header; an empty title is stored as -1, meaning no string.
int CNiffWriter::WritePageHeader(int row, int headerIndex) {
  CNiffForm& f = *m_form;
  CNiffList* page = f.NewPage();
  if (!page) return 0;
  CNiffPageHeader* header = f.NewPageHeader(page);
  if (!header) return 0;
  const ST_PAGE* format = GetEffectivePageFormat(Score(), row);
  if (!TagWidthOf(header, format ? format->nWidth : 0) || !TagHeightOf(header, format ? format->nHeight : 0)) return 0;
  if (headerIndex >= 0) {
    CNiffTagScorePartHeader* t = f.TagScorePartHeader(header);
    if (!t) return 0;
    t->SetIndex(headerIndex);
    const CString title = m_pScore->GetScorePartTitle(row);
    t->SetTitle(title.IsEmpty() ? -1 : AddString(title.c_str()));
  }
  return 1;
}

// Writes the system's placement and size, then its staff groups. A missing stave list is no
// failure: the system simply has no groups.
int CNiffWriter::WriteSystem(int row) {
  CNiffForm& f = *m_form;
  CNiffList* system = f.NewSystem();
  if (!system) return 0;
  CNiffSystemHeader* header = f.NewSystemHeader(system);
  if (!header) return 0;
  RECT r{};
  m_pScore->GetSystemRect(row, &r);
  if (!Place(header, r.left, r.top) || !TagWidthOf(header, r.right - r.left) || !TagHeightOf(header, r.bottom - r.top))
    return 0;
  const CStaveList* list = GetEffectiveStaveList(Score(), row);
  if (!list) return 1;
  const int count = list->wCount < kMaxStaves ? list->wCount : kMaxStaves;
  bool grouped = false;
  // Looks for grouping bits first, so that a system without them gets no group list.
  for (int j = 0; j < count; ++j) grouped = grouped || (list->entries[j].wGrouping & 0x770) != 0;
  if (!grouped) return 1;
  CNiffList* group = f.NewGroupList(system);
  if (!group) return 0;
  // Two separate starts let a brace lie inside a bracket, for example staves 1 to 2 within staves
  // 0 to 3.
  int bracketStart = 0, braceStart = 0;
  auto add = [&](int type, int first, int last) {
    CNiffStaffGrouping* g = f.NewStaffGrouping(group);
    if (!g) return false;
    g->SetGroupingType(type);
    g->SetFirstStaff(first);
    g->SetLastStaff(last);
    return true;
  };
  // Bits 0x20 and 0x40 open and close a group of type 3, and 0x200 and 0x400 one of type 2. Staves
  // with 0x20, 0x10 and 0x40 give one group from 0 to 2. Opening is tested before closing, so a
  // stave with both bits forms a group of its own.
  for (int j = 0; j < count; ++j) {
    const WORD g = list->entries[j].wGrouping;
    if (g & 0x20) bracketStart = j;
    if ((g & 0x40) && !add(3, bracketStart, j)) return 0;
    if (g & 0x200) braceStart = j;
    if ((g & 0x400) && !add(2, braceStart, j)) return 0;
  }
  return 1;
}

int CNiffWriter::WriteStaff(int row, int stave, BOOL openingTempo) {
  CNiffForm& f = *m_form;
  CNiffList* staff = f.NewStaff();
  if (!staff) return 0;
  CNiffStaffHeader* header = f.NewStaffHeader(staff);
  if (!header) return 0;
  RECT r{};
  m_pScore->GetStaveRect(row, &r);
  const CStaveList* list = GetEffectiveStaveList(Score(), row);
  // Falls back to 0 when the stave has no entry in the list.
  const int instrument = list && stave < list->wCount && stave < kMaxStaves ? list->entries[stave].bVoices[0] : 0;
  const int part = m_pScore->GetStavePart(row, stave);
  // The anchor override makes the page header the reference point for the staff's position.
  if (!TagAnchor(header, NiffId("pghd")) || !Place(header, r.left, r.top) || !TagWidthOf(header, r.right - r.left) ||
      !TagHeightOf(header, r.bottom - r.top))
    return 0;
  CNiffTagPartId* partId = f.TagPartId(header);
  if (!partId) return 0;
  partId->SetValue(instrument);
  if (!TagIdOf(header, part)) return 0;

  // The staff name: the part's instrument name, or its own.
  const char* name = nullptr;
  ScoreRoot* s = Score();
  // With no name found an empty one is used, so the staff still gets its name text.
  if (!GetPartStrings(part, &name, nullptr, GetInstrumentList(s), GetPartDefs(RowScorePart(s, row))) || !name)
    name = "";
  CNiffText* text = f.NewText(staff);
  if (!text) return 0;
  text->SetText(AddString(FieldText(name, 128).c_str()));
  if (!f.TagStaffName(text)) return 0;

  if (openingTempo) {
    CTempoMarkRef mark;
    // A mark outside any stave is used to turn the score's tempo into a record laid out like a
    // written tempo mark. If it cannot be made, the tempo is left out and the export goes on.
    if (mark.CreateDetached()) {
      const BYTE* rootBytes = ScoreRootBytes(Score());
      SHORT tempo;
      WORD base;
      std::memcpy(&tempo, rootBytes + root::kTempo, 2);
      std::memcpy(&base, rootBytes + root::kTempoBase, 2);
      mark.SetTempo(tempo, base);
      const BYTE* m = mark.GetRecord();
      int num = 0, den = 1;
      // The unit goes in the low byte and the dots in the high byte: unit 3 with one dot is passed
      // as 0x0103.
      CTempoMarkRef::GetBeatFraction(m[nrec::kTempoUnit] | (m[nrec::kTempoDots] << 8), &num, &den);
      CNiffTempoMarking* tmpo = f.NewTempoMarking(staff);
      if (!tmpo) return 0;
      tmpo->SetText(-1);
      tmpo->SetBeatUnit(num, den);
      tmpo->SetBeatsPerMinute(nrec::Word(m, nrec::kTempoBpm));
    }
  }
  return 1;
}

// Walks the records of the selected stave in stream order. A barline standing first is handled
// before the loop, because WriteBarline must be told that it opens the stave.
int CNiffWriter::WriteStaffObjects(int row) {
  ScoreRoot* s = Score();
  SeekRecordOffset(s, row, 0);
  RECT r{};
  m_pScore->GetStaveRect(row, &r);
  StaffWalk w;
  w.nRow = row;
  w.nHeight = r.bottom - r.top;
  // Both origins start at the left edge on the bottom line, since y grows downwards from 0 at the
  // top to the stave height.
  w.R = w.C = POINT{0, w.nHeight};
  // A word of lyrics does not run on from another stave: the verse state starts afresh with each stave.
  for (BYTE& c : m_aVerseContinues) c = 0;
  m_pStream = RowStave(s, row);
  // Clears the stream pointer on every way out, including exceptions. A pointer left behind would
  // make RecordAt read this stave when asked about another.
  struct StreamScope {
    const BYTE*& p;
    ~StreamScope() { p = nullptr; }
  } scope{m_pStream};
  DWORD next = NextRecordOffset(Score(), row);
  if (LOWORD(next) != 0xffff && nrec::Is(RecordAt(row, LOWORD(next)), "barl")) {
    const int off = LOWORD(next);
    if (!WriteBarline(RecordAt(row, off), w, TRUE)) return 0;
    w.grace.Clear();
    SeekBack(row, off);
    next = NextRecordOffset(Score(), row);
  }
  while (LOWORD(next) != 0xffff) {
    const int off = LOWORD(next);
    if (!WriteRecord(off, w)) return 0;
    SeekBack(row, off);
    next = NextRecordOffset(Score(), row);
  }
  return 1;
}

void CNiffWriter::SeekBack(int row, int offset) {
  // Writers that look ahead may leave the row elsewhere; the walk goes on from the record it dispatched.
  if (LOWORD(GetRecordOffset(Score(), row)) != offset) SeekRecordOffset(Score(), row, offset);
}

// Returns 1 for a record that is absent or has no writer, so the walk passes over it; 0 means that
// a writer failed.
int CNiffWriter::WriteRecord(int offset, StaffWalk& w) {
  const BYTE* r = RecordAt(w.nRow, offset);
  if (!r) return 1;
  auto is = [r](const char* tag) { return nrec::Is(r, tag); };
  if (is("vrte")) {
    // The column comes first and the held marks after it. The grace state gathered since the last
    // column or barline is cleared last, once the column has had the chance to use it.
    if (!WriteChordColumn(offset, w) || !WritePendingTempoChanges(w) || !WritePendingRitardandos(w) ||
        !WritePendingSforzandos(w))
      return 0;
    w.grace.Clear();
    return 1;
  }
  if (is("grcn")) return WriteGraceColumn(offset, w);
  if (is("stem")) {
    if (!WriteStem(r, w)) return 0;
    // A stem without notes stops here, so held slurs and trills stay waiting for a stem that has
    // notes.
    if (nrec::StemNotes(r) == 0) return 1;
    return WritePendingSlurStarts(r) && WritePendingTrills(offset, w);
  }
  if (is("not~")) return WriteNote(r, w);
  if (is("beam") || is("bea~")) return WriteBeam(r, w);
  if (is("tupl") || is("tup~")) return WriteTuplet(r);
  if (is("tieb") || is("tie-")) return WriteTie(r, w);
  if (is("barl")) {
    if (!WriteBarline(r, w, FALSE)) return 0;
    w.grace.Clear();
    return 1;
  }
  if (is("clef")) return WriteClef(r, w);
  if (is("kysg")) return WriteKeySignature(r, w);
  if (is("tmsg")) return WriteTimeSignature(r, w);
  if (is("repe")) return WriteRepeatSign(r, w);
  if (is("dyns")) return WriteDynamic(r, w);
  if (is("cres")) return WriteCrescendoWord(r, w);
  // Marks of this kind may be put in a queue instead of written; the "vrte" branch above empties
  // the queues at the next chord column.
  if (is("sfzd")) return WriteWaitingMark(offset, w, m_pendingSforzandos);
  if (is("dyna") || is("dyn-")) return WriteHairpin(r, w);
  if (is("temp")) return WriteTempoWord(r, w);
  if (is("acct")) return WriteWaitingMark(offset, w, m_pendingTempoChanges);
  if (is("ritt")) return WriteWaitingMark(offset, w, m_pendingRitardandos);
  if (is("temk")) return WriteTempoMark(r, w);
  if (is("text")) return WriteText(offset, w);
  if (is("fing")) return WriteFingering(r, w);
  if (is("bowg")) return WriteBowing(r, w);
  if (is("brth")) return WriteBreathMark(r, w);
  if (is("pedl")) return WritePedalMark(r, w);
  if (is("slur") || is("slu-")) return WriteSlurNode(r, w);
  if (is("tril")) return WriteTrillStart(offset, w);
  if (is("tri-")) return WriteTrillEnd(offset, w);
  if (is("all8") || is("all^")) return WriteOctaveSign(r, w);
  if (is("pedd") || is("ped^")) return WritePedalLine(r, w);
  // "guch" (chord grids are not exported) and every other record: nothing.
  return 1;
}

// ---- shared helpers -------------------------------------------------------------------------------------------

const BYTE* CNiffWriter::RecordAt(int row, int offset) const {
  // While a stave is being walked its stream is used and the row argument is ignored, so callers
  // must pass the walked row. kLastRecord is the offset at which the last record starts, hence an
  // offset equal to it is still valid.
  const BYTE* st = m_pStream ? m_pStream : RowStave(Score(), row);
  if (!st || offset < 0 || offset > RdW(st, stv::kLastRecord)) return nullptr;
  return st + stv::kRecords + offset;
}

// The inverse of RecordAt. The record must point into the stream itself; a HeldRecord copy has no
// offset.
int CNiffWriter::OffsetOf(int row, const BYTE* record) const {
  const BYTE* st = m_pStream ? m_pStream : RowStave(Score(), row);
  return static_cast<int>(record - (st + stv::kRecords));
}

// Steps from record to record by their size bytes, starting after the given one: offset 0 with
// size 12 looks first at 12.
int CNiffWriter::NextRecordWithTag(int row, int offset, const char* tag) const {
  const BYTE* st = m_pStream ? m_pStream : RowStave(Score(), row);
  if (!st) return -1;
  const int last = RdW(st, stv::kLastRecord);
  const BYTE* r = RecordAt(row, offset);
  if (!r || r[nrec::kSize] == 0) return -1;
  for (int off = offset + r[nrec::kSize]; off <= last;) {
    const BYTE* q = st + stv::kRecords + off;
    if (nrec::Is(q, tag)) return off;
    // A size of 0 would keep the loop on the same record for ever, so it ends the search.
    if (q[nrec::kSize] == 0) break;
    off += q[nrec::kSize];
  }
  return -1;
}

int CNiffWriter::NextStemWithNotes(int row, int offset) const {
  for (int off = NextRecordWithTag(row, offset, "stem"); off >= 0; off = NextRecordWithTag(row, off, "stem"))
    if (nrec::StemNotes(RecordAt(row, off)) != 0) return off;
  return -1;
}

// A null text is stored as an empty string; -1 means that there is no table to hold it.
SHORT CNiffWriter::AddString(const char* text) { return m_pStrings ? m_pStrings->AddString(text ? text : "") : -1; }

// Bit 0x08 takes the top edge, otherwise the bottom. For x with edges 100 and 110, bit 0x04 or a
// code below 3 gives 100, bit 0x01 with a code above 4 gives 105, and the rest give 110. The order
// matters: bit 0x04 wins over bit 0x01.
POINT CNiffWriter::StemPoint(const BYTE* stem) {
  const int flags = stem[nrec::kStemFlags], code = nrec::StemCode(stem);
  POINT p;
  p.y = (flags & 0x08) ? nrec::Top(stem) : nrec::Bottom(stem);
  if ((flags & 0x04) || code < 3)
    p.x = nrec::Left(stem);
  else if ((flags & 0x01) && code > 4)
    p.x = (nrec::Left(stem) + nrec::Right(stem)) / 2;
  else
    p.x = nrec::Right(stem);
  return p;
}

// Takes x halfway between the note's side of the stem record and the stem point. With edges 100
// and 110 and the stem point at 110, a note on the left gets 105 and one on the right 110.
POINT CNiffWriter::NotePoint(const BYTE* stem, const BYTE* note, int h) {
  const int side = (note[nrec::kNoteSide] & 0x80) ? nrec::Right(stem) : nrec::Left(stem);
  return POINT{(side + StemPoint(stem).x) / 2, StepToY(note[nrec::kNoteStep], h)};
}

// Step 128 is the bottom line and each step up is an eighth of the height. At height 64, step 132
// gives 64 - 8 * 4 = 32, and step 136 gives 0, the top line.
int CNiffWriter::StepToY(int step, int h) {
  if (h == 0) return 0;
  return static_cast<int>(std::trunc(h - (h / 8.0) * (step - 128)));
}

int CNiffWriter::YToStep(int y, int h) {
  // A stave without height has no steps: the middle line.
  if (h == 0) return 4;
  // Adding half a step before truncating picks the nearest step within the stave. Steps here count
  // from 0 at the bottom, without StepToY's 128: at height 64, y 32 gives 36 / 8 = 4.5, so 4.
  const double space = h / 8.0;
  return static_cast<int>(std::trunc((h + space * 0.5 - y) / space));
}

bool CNiffWriter::Place(CNiffChunk* c, int x, int y) {
  CNiffTagAbsolutePlacement* t = m_form->TagAbsolutePlacement(c);
  if (!t) return false;
  t->SetHorizontal(x);
  t->SetVertical(y);
  return true;
}
// Subtracts the origin, since record coordinates are relative to the stave: a left edge of 130
// with the origin at 100 is placed at 30.
bool CNiffWriter::PlaceLeftBottom(CNiffChunk* c, const BYTE* r, const POINT& o) {
  return Place(c, nrec::Left(r) - o.x, nrec::Bottom(r) - o.y);
}
bool CNiffWriter::PlaceCentre(CNiffChunk* c, const BYTE* r, const POINT& o) {
  return Place(c, (nrec::Left(r) + nrec::Right(r)) / 2 - o.x, (nrec::Top(r) + nrec::Bottom(r)) / 2 - o.y);
}
// The result tells success and not visibility: a visible record returns true with no tag, and a
// hidden one returns false if its tag cannot be made.
bool CNiffWriter::Hide(CNiffChunk* c, const BYTE* r) { return !nrec::Hidden(r) || m_form->TagInvisible(c); }
bool CNiffWriter::TagLogical(CNiffChunk* c, int h, int v, int p) {
  CNiffTagLogicalPlacement* t = m_form->TagLogicalPlacement(c);
  if (!t) return false;
  t->SetHorizontal(h);
  t->SetVertical(v);
  t->SetProximity(p);
  return true;
}
bool CNiffWriter::TagIdOf(CNiffChunk* c, int id) {
  CNiffTagId* t = m_form->TagId(c);
  if (!t) return false;
  t->SetValue(id);
  return true;
}
bool CNiffWriter::TagNodes(CNiffChunk* c, int n) {
  CNiffTagNumberOfNodes* t = m_form->TagNumberOfNodes(c);
  if (!t) return false;
  t->SetValue(n);
  return true;
}
bool CNiffWriter::TagWidthOf(CNiffChunk* c, int w) {
  CNiffTagWidth* t = m_form->TagWidth(c);
  if (!t) return false;
  t->SetValue(w);
  return true;
}
bool CNiffWriter::TagHeightOf(CNiffChunk* c, int h) {
  CNiffTagHeight* t = m_form->TagHeight(c);
  if (!t) return false;
  t->SetValue(h);
  return true;
}
bool CNiffWriter::TagAnchor(CNiffChunk* c, DWORD id) {
  CNiffTagAnchorOverride* t = m_form->TagAnchorOverride(c);
  if (!t) return false;
  t->SetAnchor(id);
  return true;
}
bool CNiffWriter::TagSmall(CNiffChunk* c) { return m_form->TagSmallSize(c) != nullptr; }
bool CNiffWriter::TagBezierIn(CNiffChunk* c, int x, int y) {
  CNiffTagBezierIncoming* t = m_form->TagBezierIncoming(c);
  if (!t) return false;
  t->SetHorizontal(x);
  t->SetVertical(y);
  return true;
}
bool CNiffWriter::TagBezierOut(CNiffChunk* c, int x, int y) {
  CNiffTagBezierOutgoing* t = m_form->TagBezierOutgoing(c);
  if (!t) return false;
  t->SetHorizontal(x);
  t->SetVertical(y);
  return true;
}

// Keeps at most 40 bytes, so a record of 52 loses its last 12 and readers of a held record must
// stay within the first 40. A shorter record leaves zeros behind it.
CNiffWriter::HeldRecord CNiffWriter::Hold(const BYTE* r) {
  HeldRecord h;
  const int size = r[nrec::kSize];
  std::memcpy(h.bytes, r, static_cast<std::size_t>(size < 40 ? size : 40));
  return h;
}

int CNiffWriter::WriteTimeSlice(int type, const CNiffRational& start, POINT placement, int ending) {
  CNiffTimeSlice* slice = m_form->NewTimeSlice();
  if (!slice) return 0;
  slice->SetType(type);
  int num = 0, den = 1;
  start.ToShorts(&num, &den);
  slice->SetStartTime(num, den);
  if (!Place(slice, placement.x, placement.y)) return 0;
  // An ending of 0 means none, and the slice then carries no tag for it.
  if (ending != 0) {
    CNiffTagAltEnding* t = m_form->TagAltEnding(slice);
    if (!t) return 0;
    t->SetValue(ending);
  }
  return 1;
}
