/*
 * Turns a loaded NIFF music file into pages, systems, staves and notation objects of an existing
 * score. Both entry points load the reader and hand over to one build step, which refuses
 * unsupported files before it writes to the score, then brings in instruments, texts and fonts and
 * builds the score. Building takes two passes over the file: the first lays out pages, systems and
 * staves and fills the part list, the second converts the objects system by system. Groupings come
 * between them, because they are stored per part and need the part list complete. An iterator on
 * the file and the current selection in the score move in step throughout.
 */
#include "niff/import/niff_importer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "niff/import/niff_import_services.h"
#include "platform/framework/wait_cursor.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/score_services.h"
#include "score/undo_journal.h"

namespace {

// Bit of the score part's fourth flag byte and of the document options that stay set while the score is built.
constexpr BYTE kBuildingScorePart = 0x10;
constexpr BYTE kBuildingDocument = 0x08;
// Progress text of the MIDI rebuild.
constexpr UINT kRebuildText = 256;

// Holds a value to the 16-bit range instead of letting the cast wrap: 40000 becomes 32767, where a
// bare cast would give -25536.
SHORT Clamp16(LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, SHRT_MIN, SHRT_MAX)); }

RECT Clamp16(RECT r) { return RECT{Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom)}; }

// Clears the whole field first, so the text ends in a zero and nothing of an older, longer text
// remains. The shortest of the three limits wins: 40 characters into a 26-byte field with a
// maximum of 25 copies 25. The field size must be at least 1, since the subtraction is unsigned.
void CopyText(char* field, std::size_t fieldSize, std::string_view text, std::size_t maxChars) {
  std::memset(field, 0, fieldSize);
  const std::size_t n = std::min({text.size(), maxChars, fieldSize - 1});
  if (n > 0) std::memcpy(field, text.data(), n);
}

// Points straight into the score's root block. Fetch it again after anything that may move the
// block, such as inserting a page, rather than keeping the pointer.
ST_PAGE* ScorePageFormat(ScoreRoot* s) { return reinterpret_cast<ST_PAGE*>(s->raw + root::kPageFormat); }

}  // namespace

// A null score is accepted here; Import tests for it and returns FALSE.
CNiffImporter::CNiffImporter(CKVXScore* score) : m_pScore(score) {}

CNiffImporter::~CNiffImporter() = default;

// ---------------------------------------------------------------------------------------------------------------
// Import.

BOOL CNiffImporter::Import(const char* path, NiffFileInfo* record) {
  CWaitCursor wait;
  if (!m_pScore || !path) return FALSE;
  m_strPath = path;
  // Only loading is covered by the handler. An MFC exception is shown to the user, deleted and
  // turned into FALSE; a plain FALSE from Load returns without a message from here. In both cases
  // the score has not been touched yet.
  try {
    if (!m_reader.Load(path)) return FALSE;
  } catch (CException& e) {
    e.ReportError();
    e.Delete();
    return FALSE;
  }
  return BuildFromReader(record);
}

// Same course as the overload above, but reads from a file the caller has already opened and does
// not close it here. The path is still required: it is remembered and passed on to the reader.
BOOL CNiffImporter::Import(CFile& file, const char* path, NiffFileInfo* record) {
  CWaitCursor wait;
  if (!m_pScore || !path) return FALSE;
  m_strPath = path;
  try {
    if (!m_reader.Load(file, path)) return FALSE;
  } catch (CException& e) {
    e.ReportError();
    e.Delete();
    return FALSE;
  }
  return BuildFromReader(record);
}

BOOL CNiffImporter::BuildFromReader(NiffFileInfo* record) {
  m_pRoot = m_pScore->Current();
  m_pWorkspace = m_pScore->m_pWorkspace;
  SetCurrentScore(m_pWorkspace);
  // Must stay ahead of ImportParts, the first step that writes to the score, so that a refused
  // file leaves no instruments or title behind.
  if (!CheckLimits()) return FALSE;
  // Runs before the score part is inserted because InitScorePartHeader looks at the title and
  // composer that are stored here.
  ImportParts();

  const ScoreConverterServices& converter = ScoreConverter();
  converter.EnableProcessing(FALSE);
  SetCurrentScore(m_pWorkspace);
  BOOL ok = FALSE;
  BYTE* scorePart = nullptr;
  const NiffImportServices& services = NiffImport();
  // Kept so that the options can be put back exactly, including the case where the building bit
  // was already set before the import.
  const BYTE oldOptions = services.GetDocOptions();
  if (LOWORD(m_pScore->InsertScorePart(SELECT_NEXT, nullptr, nullptr))) {
    scorePart = RowScorePart(m_pRoot, 0);
    InitScorePartHeader();
    scorePart[spb::kFlags + 3] |= kBuildingScorePart;
    ImportFonts();
    services.SetDocOptions(static_cast<BYTE>(oldOptions | kBuildingDocument));
    ok = BuildScore();
  }
  // Reached whether or not the build succeeded, so processing is not left switched off. The undo
  // and MIDI steps below are for a finished score only.
  converter.EnableProcessing(TRUE);
  SetCurrentScore(m_pWorkspace);
  if (ok) {
    UndoDropOldest(m_pWorkspace);
    UndoDropOldest(m_pWorkspace);
    SeedUndoStores(m_pWorkspace);
    AssignFreePortChannels(m_pRoot);
    services.ScoreMidiRebuild(m_pRoot, 0, kRebuildText);
    VLMMIDI_UpdateDevsInTracks(m_pWorkspace, m_pRoot);
    VLMMIDI_SetModifiedFlag(m_pWorkspace, m_pRoot, 0);
  }
  // The block may have moved while the score was built: find the score part again.
  SetCurrentScore(m_pWorkspace);
  for (int i = 0, n = static_cast<int>(GetScorePartCount(m_pRoot) & 0xFFFF); i < n; ++i) {
    if (!LOWORD(SelectScorePart(m_pRoot, 3, i))) continue;
    RowScorePart(m_pRoot, 3)[spb::kFlags + 3] &= static_cast<BYTE>(~kBuildingScorePart);
  }
  // Here the pointer serves only as a sign that the options were changed above. It must not be
  // dereferenced any more, as the block it points into may have moved.
  if (scorePart) services.SetDocOptions(oldOptions);
  if (ok && record) m_reader.GetFileInfo(*record);
  return ok;
}

// Accepts a file only if the counts of pages, systems per page and staves per system lie between 1
// and their maximum and each staff has five lines. The first failure clears the flag, which ends
// all three loops, and the user gets one message. NewStaff relies on the five lines when it looks
// up or adds a staff type.
BOOL CNiffImporter::CheckLimits() {
  const int pages = m_reader.GetPageCount();
  bool fits = pages >= 1 && pages <= kMaxPages;
  for (int p = 0; fits && p < pages; ++p) {
    const int systems = m_reader.GetSystemCount(p);
    fits = systems >= 1 && systems <= kMaxSystems;
    for (int s = 0; fits && s < systems; ++s) {
      const int staves = m_reader.GetStaffCount(p, s);
      fits = staves >= 1 && staves <= kMaxStaves;
      for (int t = 0; fits && t < staves; ++t) fits = m_reader.GetStaffLineCount(p, s, t) == 5;
    }
  }
  if (fits) return TRUE;
  CString text;
  text.LoadString(IDS_NIFF_NOT_SUPPORTED);
  AfxMessageBox(text, MB_ICONINFORMATION);
  return FALSE;
}

void CNiffImporter::ImportParts() {
  SetCurrentScore(m_pWorkspace);
  CInstrumentList* instruments = GetInstrumentList(m_pRoot);
  for (int i = 0; i < m_reader.GetPartCount(); ++i) {
    const int index = instruments->Add();
    // A part that gets no entry in the instrument list is left out, and the import goes on with
    // the next one.
    if (index < 0) continue;
    InstrumentEntry& e = instruments->entries[index];
    CopyText(e.szName, sizeof e.szName, m_reader.GetPartName(i), 25);
    CopyText(e.szAbbrev, sizeof e.szAbbrev, m_reader.GetPartAbbreviation(i), 11);
    e.nTranspose = static_cast<SHORT>(m_reader.GetPartLastByte(i));
  }
  for (NIFF_CHUNK c = m_reader.NextChild(m_reader.GetInfoList(), nullptr); c;
       c = m_reader.NextChild(m_reader.GetInfoList(), c)) {
    const DWORD id = CNiffReader::ChunkId(c);
    if (id != NiffId("INAM") && id != NiffId("IART")) continue;
    const char* data = reinterpret_cast<const char*>(CNiffReader::ChunkData(c));
    // The length is bounded by the chunk size because the text may fill its chunk with no closing
    // zero. If a file holds several chunks of the same kind, the last one stays.
    const std::string_view text(data, strnlen(data, CNiffReader::ChunkSize(c)));
    char* field = reinterpret_cast<char*>(m_pRoot->raw + (id == NiffId("INAM") ? root::kTitle : root::kComposer));
    CopyText(field, 48, text, 47);
  }
  ScorePageFormat(m_pRoot)->nSet = 1;
}

void CNiffImporter::InitScorePartHeader() {
  BYTE* sp = RowScorePart(m_pRoot, 0);
  if (!sp) return;
  sp[spb::kFlags] = 1;
  // Bit 0 stands for a title and bit 1 for a composer, so a score with both gets 3 and one with
  // only a composer gets 2.
  int block = 0;
  if (m_pRoot->raw[root::kTitle]) block |= 1;
  if (m_pRoot->raw[root::kComposer]) block |= 2;
  sp[spb::kByte] = static_cast<BYTE>(block);
}

void CNiffImporter::ImportFonts() {
  CTextStyleArray& styles = m_pScore->m_styles;
  for (int i = 0; i < m_reader.GetFontCount(); ++i) {
    const std::string_view name = m_reader.GetFontName(i);
    // A size of 240 gives -12, and fractions are cut off, so 250 gives -12 too. Windows reads a
    // negative height as character height rather than cell height.
    const LONG height = static_cast<LONG>(m_reader.GetFontSize(i) * -0.05);
    const int style = m_reader.GetFontStyle(i);
    const bool bold = style & 1, italic = style & 2, underline = style & 4;
    // A font is added only if no style has the same height, weight, italic, underline and face
    // name. Styles added earlier in this loop are searched as well, so a font listed twice in the
    // file gives one style.
    bool found = false;
    for (int k = 0; k < styles.GetSize() && !found; ++k) {
      const LOGFONT& lf = styles[k].lf;
      found = lf.lfHeight == height && (lf.lfWeight == 700) == bold && (lf.lfItalic != 0) == italic &&
              (lf.lfUnderline != 0) == underline &&
              std::string_view(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)) == name;
    }
    if (found) continue;
    TEXTSTYLE s{};
    CopyText(s.szName, sizeof s.szName, name, 63);
    s.lf.lfHeight = height;
    s.lf.lfCharSet = 1;
    s.lf.lfWeight = bold ? 700 : 0;
    s.lf.lfItalic = italic;
    s.lf.lfUnderline = underline;
    CopyText(s.lf.lfFaceName, sizeof s.lf.lfFaceName, name, 31);
    styles.Add(s);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Units.

int CNiffImporter::FileResolution() const {
  const long long units = m_reader.GetAbsoluteUnits();
  long long dpi = 0;
  switch (m_reader.GetStandardUnits()) {
    case 1:
      dpi = units;
      break;
    case 2:
      dpi = units * 254 / 100;
      break;
    case 3:
      dpi = units * 72;
      break;
    default:
      dpi = 0;
      break;
  }
  return static_cast<int>(std::min<long long>(dpi, INT_MAX));
}

// Scales in full LONG width and clamps afterwards, so a large file coordinate is cut only if it is
// still too large once scaled.
RECT CNiffImporter::ScaledRect(const NiffRect& r, const CZoomRatio& zoom) const {
  RECT out{r.left, r.top, r.right, r.bottom};
  zoom.ScaleRect(&out);
  return Clamp16(out);
}

// Finds the position of the part whose chunk starts with this id: with ids 10 and 20, id 20 gives
// 1. An id that matches no part comes back unchanged, as do negative ids and ids from the reader's
// own dialect, which are used as positions directly.
int CNiffImporter::InstrumentOfPartId(int partId) const {
  if (partId < 0 || m_reader.IsOwnDialect()) return partId;
  for (int i = 0; i < m_reader.GetPartCount(); ++i) {
    int id = -1;
    if (CNiffReader::ReadShort(m_reader.GetPart(i), 0, id) && id == partId) return i;
  }
  return partId;
}

// ---------------------------------------------------------------------------------------------------------------
// Structure.

BOOL CNiffImporter::BuildScore() {
  const int it = m_reader.OpenIterator();
  if (it < 0) return FALSE;
  // Cleared once per import, ahead of the object pass, so that a tempo found in an earlier import
  // does not count for this one.
  m_bTempoSet = false;
  // Pass 1: pages, systems and staves.
  while (m_reader.SelectPage(it, -2) >= 0) {
    const CZoomRatio zoom = NewPage(it);
    while (m_reader.SelectSystem(it, -2) >= 0) {
      NewSystem(it, zoom);
      while (m_reader.SelectStaff(it, -2) >= 0) NewStaff(it, zoom);
    }
    FinishPage();
  }
  // Has to wait for the end of pass 1: a group is marked on a range of parts, and NewStaff adds
  // parts as it meets them, on any page.
  ImportGroupings();
  SetCurrentScore(m_pWorkspace);
  m_pScore->ReleaseToLevel(0, LEVEL_SCOREPART);
  // Selecting -4 rewinds the iterator, while -2 in the loops above steps to the next item and
  // gives a negative result at the end.
  m_reader.SelectPage(it, -4);

  // Pass 2: the objects of every staff.
  BOOL ok = TRUE;
  const int pages = static_cast<int>(GetPageCount(m_pRoot, 0) & 0xFFFF);
  for (int p = 0; ok && p < pages && p < m_reader.GetPageCount(); ++p) {
    SetCurrentScore(m_pWorkspace);
    // Score and file must stand on the same page before anything is converted; if either cannot be
    // selected, the pass ends rather than putting objects on the wrong page. The systems below
    // follow the same rule.
    if (!LOWORD(SelectPage(m_pRoot, 0, p)) || m_reader.SelectPage(it, p) < 0) break;
    const int systems = static_cast<int>(GetSystemCount(m_pRoot, 0) & 0xFFFF);
    for (int s = 0; ok && s < systems; ++s) {
      SetCurrentScore(m_pWorkspace);
      if (!LOWORD(SelectSystem(m_pRoot, 0, s)) || m_reader.SelectSystem(it, s) < 0) break;
      ok = ConvertSystem(it);
    }
    SetCurrentScore(m_pWorkspace);
    SelectPage(m_pRoot, 0, p);
    m_pScore->ReleaseToLevel(0, LEVEL_SCOREPART);
  }
  // Ties and voltas can run across systems and pages, so they are settled only when every system
  // has been converted.
  if (ok) {
    SetCurrentScore(m_pWorkspace);
    m_pScore->RenumberVoltas();
    ResolveTies();
  }
  m_reader.CloseIterator(it);
  return ok;
}

CZoomRatio CNiffImporter::NewPage(int it) {
  SetCurrentScore(m_pWorkspace);
  const int dpi = FileResolution();
  CZoomRatio zoom(1, 1);
  m_nResolution = 300;
  // Resolutions from 300 to 400 are kept and coordinates stay as they are. Others are brought to
  // 300: a file at 600 gets the ratio 300 to 600, so a width of 5000 becomes 2500. An unknown
  // resolution of 0 leaves coordinates unscaled and is treated as 300.
  if (dpi >= 300 && dpi <= 400) {
    m_nResolution = dpi;
  } else if (dpi > 0) {
    zoom = CZoomRatio(300, std::max(dpi, 1));
  }
  InsertPage(m_pWorkspace, m_pRoot, SELECT_NEXT);
  ST_PAGE* f = GetPageFormat(m_pRoot, 0);
  if (!f) return zoom;
  int top = 0, bottom = 0, left = 0, right = 0;
  GetPageMargins(it, zoom, &top, &bottom, &left, &right);
  const NiffSize size = m_reader.GetPageSize(it);
  f->nKind1 = 4;
  f->nKind2 = 0;
  f->nUnit = 3;
  f->nDpi = static_cast<SHORT>(m_nResolution);
  f->nKind3 = 4;
  f->nWidth = Clamp16(zoom.Scale(size.cx));
  f->nHeight = Clamp16(zoom.Scale(size.cy));
  f->nTop = Clamp16(top);
  f->nBottom = Clamp16(bottom);
  f->nLeft = Clamp16(left);
  f->nRight = Clamp16(right);
  ST_PAGE* own = ScorePageFormat(m_pRoot);
  // Only the first page that comes through here fills the score's own format, since its resolution
  // is no longer 0 afterwards.
  if (own->nDpi == 0) *own = *f;
  return zoom;
}

// Derives margins from the system rectangles of the page. The top is that of the first system, the
// right is the smallest distance to the page edge, and the left is the smaller of the two side
// distances: 200 on the left and 150 on the right give 150 for both. The bottom stays 0, and a
// page with no systems gets zeros throughout.
void CNiffImporter::GetPageMargins(int it, const CZoomRatio& zoom, int* top, int* bottom, int* left, int* right) {
  *top = *bottom = *left = *right = 0;
  // Works on a clone, so the caller's iterator is still ahead of the first system when BuildScore
  // begins to step through them.
  const int clone = m_reader.CloneIterator(it);
  if (clone < 0) return;
  const LONG width = zoom.Scale(m_reader.GetPageSize(clone).cx);
  LONG minLeft = INT_MAX, minRight = INT_MAX;
  bool first = true;
  m_reader.SelectSystem(clone, -4);
  while (m_reader.SelectSystem(clone, -2) >= 0) {
    const RECT r = ScaledRect(m_reader.GetSystemRect(clone), zoom);
    if (first) *top = r.top;
    first = false;
    minLeft = std::min<LONG>(minLeft, r.left);
    minRight = std::min<LONG>(minRight, width - r.right);
  }
  m_reader.CloseIterator(clone);
  if (first) return;
  *right = Clamp16(minRight);
  *left = Clamp16(std::min(minLeft, minRight));
}

void CNiffImporter::NewSystem(int it, const CZoomRatio& zoom) {
  SetCurrentScore(m_pWorkspace);
  if (!LOWORD(m_pScore->InsertSystem(SELECT_NEXT, nullptr))) return;
  const RECT r = ScaledRect(m_reader.GetSystemRect(it), zoom);
  m_pScore->SetSystemRect(0, &r);
  CStaveList* list = GetStaveList(m_pRoot, 0);
  const ST_PAGE* f = GetEffectivePageFormat(m_pRoot, 0);
  if (!list || !f) return;
  std::memset(list, 0, sizeof *list);
  list->wSet = 1;
  // Indents are measured inward from the page margins. With a page width of 2400, a right margin
  // of 100 and a system ending at 2250, the right indent is 50.
  list->nLeftIndent = Clamp16(r.left - f->nLeft);
  list->nRightIndent = Clamp16(f->nWidth - f->nRight - r.right);
}

void CNiffImporter::NewStaff(int it, const CZoomRatio& zoom) {
  SetCurrentScore(m_pWorkspace);
  const RECT r = ScaledRect(m_reader.GetStaffRect(it), zoom);
  const int h = r.bottom - r.top;
  CStaffTypeTable* types = GetStaffTypeTable(m_pRoot);
  int type = types->FindNearest(h, 5);
  // An existing staff type is reused if the height is within five percent of it: a type of 100
  // takes heights from 95 to 105. Otherwise a new type is added while the table has fewer than 16;
  // once it is full, the nearest type is used however far off it is.
  const bool near = type >= 0 && types->types[type].nHeight * 0.95 <= h && h <= types->types[type].nHeight * 1.05;
  if (!near) {
    if (types->wCount < 16) {
      type = types->wCount;
      types->types[type] = StaffType{5, Clamp16(h), 0};
      ++types->wCount;
    } else if (type < 0) {
      type = 0;
    }
  }
  // The system rectangle before the stave goes in: the stave's offsets are measured from it.
  RECT system{};
  m_pScore->GetSystemRect(0, &system);
  if (!LOWORD(m_pScore->InsertStave(SELECT_NEXT, &r))) return;
  BYTE* header = RowStave(m_pRoot, 0);
  WrW(header, stv::kLeftOffset, Clamp16(r.left - system.left));
  WrW(header, stv::kRightOffset, Clamp16(system.right - r.right));

  CStaveList* list = GetEffectiveStaveList(m_pRoot, 0);
  if (!list) return;
  const int position = list->AddStave(list->wCount, FALSE);
  if (position < 0) return;
  const int staffId = m_reader.GetStaffId(it);
  // The file's staff id names the part, so the same staff shares a part across systems. Without a
  // usable id, the position in the system takes its place.
  const int part = staffId >= 0 && staffId < kMaxParts ? staffId : position;
  const int partId = m_reader.GetStaffPartId(it);
  const int instrument = InstrumentOfPartId(partId);
  StaveEntry& e = list->entries[position];
  e.bPart = static_cast<BYTE>(part);
  e.bStaffType = static_cast<BYTE>(type);
  // The stream's start and end records were made before the stave had its type: give them its height.
  WrW(header + stv::kRecords, rec::kBox + 6, types->types[type].nHeight);
  WrW(header + stv::kRecords + 18, rec::kBox + 6, types->types[type].nHeight);
  for (BYTE& v : e.bVoices) v = static_cast<BYTE>(instrument >= 0 ? instrument & 0xFF : 0);

  // Spacing: to the next staff of the system, the next system of the page, or the page's bottom.
  LONG gap = 0;
  // The clone looks ahead to the next staff or system while the caller's iterator stays on this
  // one.
  const int clone = m_reader.CloneIterator(it);
  if (clone >= 0) {
    if (m_reader.SelectStaff(clone, -2) >= 0) {
      gap = ScaledRect(m_reader.GetStaffRect(clone), zoom).top - r.bottom;
    } else if (m_reader.SelectSystem(clone, -2) >= 0) {
      gap = ScaledRect(m_reader.GetSystemRect(clone), zoom).top - r.bottom;
    } else {
      gap = zoom.Scale(m_reader.GetPageSize(clone).cy) - r.bottom - 1;
    }
    m_reader.CloseIterator(clone);
  }
  // Staves that overlap would give a negative distance, which becomes 0.
  e.wGap = static_cast<WORD>(std::clamp<LONG>(gap, 0, SHRT_MAX));

  CStaveList* parts = m_pScore->GetPartList(0);
  PartDef* defs = GetPartDefs(RowScorePart(m_pRoot, 0));
  if (!parts || !defs) return;
  const WORD oldGap = parts->entries[part].wGap;
  parts->entries[part] = e;
  // The part list keeps the smallest gap seen for the part, with 0 meaning none yet: after 80 in
  // one system and 120 in the next, it stays 80. The system's own entry keeps its 120.
  if (oldGap != 0 && oldGap < e.wGap) parts->entries[part].wGap = oldGap;
  // An unknown instrument is kept as -1 here, whereas the voices above fall back to 0 because they
  // hold a single byte.
  defs[part].nInstrument = static_cast<SHORT>(instrument >= 0 ? instrument : -1);
  if (parts->wCount < part + 1) parts->wCount = static_cast<WORD>(part + 1);
}

// Lays the page out again from the top of its first system, now that the gaps and staff types of
// all its staves are known. The running y passes from stave to stave and on into the next system,
// so the systems must be handled in order. The rectangles taken from the file are replaced by the
// calculated ones.
void CNiffImporter::FinishPage() {
  SetCurrentScore(m_pWorkspace);
  const int page = static_cast<int>(GetPageIndex(m_pRoot, 0) & 0xFFFF);
  const int systems = static_cast<int>(GetSystemCount(m_pRoot, 0) & 0xFFFF);
  if (systems == 0 || systems == 0xFFFF) return;
  int y = 0;
  const CStaffTypeTable* types = GetStaffTypeTable(m_pRoot);
  for (int s = 0; s < systems; ++s) {
    SelectPage(m_pRoot, 0, page);
    if (!LOWORD(SelectSystem(m_pRoot, 0, s))) continue;
    RECT r{};
    if (s == 0) {
      m_pScore->GetSystemRect(0, &r);
      y = r.top;
    }
    CKVXScore::CalcSystemRect(&r, y, GetEffectiveStaveList(m_pRoot, 0), GetEffectivePageFormat(m_pRoot, 0), types);
    const RECT sr = Clamp16(r);
    m_pScore->SetSystemRect(0, &sr);
    const int staves = static_cast<int>(GetStaveCount(m_pRoot, 0) & 0xFFFF);
    for (int t = 0; t < staves && t != 0xFFFF; ++t) {
      if (!LOWORD(SelectStave(m_pRoot, 0, t))) continue;
      RECT st{};
      y = m_pScore->CalcStaveRect(&st, y, t, 0);
      const RECT cst = Clamp16(st);
      m_pScore->SetStaveRect(0, &cst);
    }
  }
  ST_PAGE* f = GetEffectivePageFormat(m_pRoot, 0);
  // If the calculated layout runs past the bottom, the page grows to hold it: a height of 3300
  // with y at 3400 becomes 3400.
  if (f && y > f->nHeight) f->nHeight = Clamp16(y);
}

// ---------------------------------------------------------------------------------------------------------------
// Groupings.

void CNiffImporter::MarkGroupRange(int a, int b, WORD field) {
  CStaveList* parts = m_pScore->GetPartList(0);
  if (!parts || a < 0 || b < 0 || a >= kMaxParts || b >= kMaxParts) return;
  if (a > b) std::swap(a, b);
  // The masks pick the member, first and last bits of whichever group kind is passed, leaving
  // other kinds alone. Overlapping ranges merge: after 0 to 3, marking 2 to 5 clears the last bit
  // on 3 and sets it on 5, giving one group from 0 to 5. Ranges that merely adjoin, such as 0 to 1
  // and 2 to 3, stay separate.
  const WORD member = field & 0x111, firstBit = field & 0x222, lastBit = field & 0x444;
  for (int i = a; i <= b; ++i) {
    WORD& w = parts->entries[i].wGrouping;
    if (!(w & member)) {
      w |= member;
      if (i == a) w |= firstBit;
      if (i == b) w |= lastBit;
    } else {
      if (i != a) w &= static_cast<WORD>(~firstBit);
      if (i != b) w &= static_cast<WORD>(~lastBit);
    }
  }
}

// The group list is expected directly after the system header; without it, the system has no
// brackets or braces to import. Each entry holds a type byte and the first and last staff as
// shorts, and entries too short to read are skipped. Staff numbers are turned into part numbers
// before marking.
void CNiffImporter::ImportBracketsAndBraces(int it) {
  NIFF_CHUNK header = m_reader.GetSystemHeader(it);
  NIFF_CHUNK list = header ? m_reader.NextSibling(header) : nullptr;
  if (!list || !CNiffReader::IsList(list, NiffId("grup"))) return;
  const int staves = static_cast<int>(GetStaveCount(m_pRoot, 0) & 0xFFFF);
  for (NIFF_CHUNK c = m_reader.NextChild(list, nullptr); c; c = m_reader.NextChild(list, c)) {
    int type = 0, first = 0, last = 0;
    if (!CNiffReader::ReadByte(c, 0, type) || !CNiffReader::ReadShort(c, 1, first) ||
        !CNiffReader::ReadShort(c, 3, last))
      continue;
    if (type != 2 && type != 3) continue;
    // A range whose end is no staff of the system is skipped.
    if (first < 0 || last < 0 || first >= staves || last >= staves) continue;
    const int a = m_pScore->GetStavePart(0, first), b = m_pScore->GetStavePart(0, last);
    if (a < 0 || b < 0) continue;
    MarkGroupRange(a, b, type == 2 ? STAVE_GROUP_BRACE : STAVE_GROUP_BRACKET);
  }
}

void CNiffImporter::ImportBarlineGroups(int it) {
  const int staves = static_cast<int>(GetStaveCount(m_pRoot, 0) & 0xFFFF);
  if (staves == 0xFFFF) return;
  for (int n = 0; n < staves; ++n) {
    if (m_reader.SelectStaff(it, n) != n) break;
    for (NIFF_CHUNK c = m_reader.NextObject(it, 0); c; c = m_reader.NextObject(it, -2)) {
      if (CNiffReader::ChunkId(c) != NiffId("barl")) continue;
      int extendsTo = 0, count = 0;
      if (!CNiffReader::ReadByte(c, 1, extendsTo) || !CNiffReader::ReadShort(c, 2, count)) continue;
      // The count reaches no further than the staves left.
      count = std::clamp(count, 1, staves - n);
      int end = n + count - 1;
      // An extent of 2 takes in one staff more than the count, if there is one: from staff 0 with
      // a count of 2, the group ends on staff 2 instead of 1.
      if (extendsTo == 2 && end + 1 < staves) ++end;
      const int a = m_pScore->GetStavePart(0, n), b = m_pScore->GetStavePart(0, end);
      if (a < 0 || b < 0) continue;
      MarkGroupRange(a, b, STAVE_GROUP_BARLINE);
    }
  }
}

void CNiffImporter::ImportGroupings() {
  const int it = m_reader.OpenIterator();
  if (it < 0) return;
  SetCurrentScore(m_pWorkspace);
  m_pScore->ReleaseToLevel(0, LEVEL_SCOREPART);
  const int pages = static_cast<int>(GetPageCount(m_pRoot, 0) & 0xFFFF);
  for (int p = 0; p < pages && p < m_reader.GetPageCount(); ++p) {
    if (!LOWORD(SelectPage(m_pRoot, 0, p)) || m_reader.SelectPage(it, p) != p) break;
    const int systems = static_cast<int>(GetSystemCount(m_pRoot, 0) & 0xFFFF);
    for (int s = 0; s < systems; ++s) {
      if (!LOWORD(SelectSystem(m_pRoot, 0, s)) || m_reader.SelectSystem(it, s) != s) break;
      ImportBracketsAndBraces(it);
      ImportBarlineGroups(it);
    }
  }
  m_reader.CloseIterator(it);
  // Runs after all systems have added their marks to the part list, and before those groups are
  // applied to the score.
  if (CStaveList* parts = m_pScore->GetPartList(0)) NiffImport().CheckStaveGroups(parts);
  NiffImport().ApplyStaveGroups(m_pScore, 0);
}
