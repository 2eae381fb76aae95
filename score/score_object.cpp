/*
 * Ties a score root to its workspace and carries out cursor moves, layout sums, inserts, undo
 * bracketing and backup decisions on it. Methods that need the score tree reach it through
 * Current(), which makes this object's workspace the current one before handing out the root, so
 * several open scores can share the same free functions. The cursor rows live inside the root, and
 * a row must hold a parent block before a child of it can be selected. Row 3 serves as the walking
 * row for marking and for undo snapshots, so its position does not survive those calls. The
 * registry lets free functions get from a workspace or a root back to the object.
 */
#include "score/score_object.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <cstdio>
#include "platform/clock/clock.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_agent.h"
#include "score/score_internal.h"
#include "score/score_services.h"
#include "score/undo_journal.h"

using namespace score_internal;

namespace {
void* NoTempo(CScoreBase*) { return nullptr; }
void NoDestroy(void*) {}
void NoAttach(void*, CScoreBase*, int) {}
void NoEnable(void*, LONG) {}
void NoDump(void*) {}
// With this table Create yields null, so m_pTempo stays null and the guarded tempo calls further
// down do nothing.
const ScoreTempoServices kNoTempo = {NoTempo, NoDestroy, NoAttach, NoEnable, NoDump};
ScoreTempoServices g_tempo = kNoTempo;

// The map is built on first use, so it exists even when another file's static initialiser
// registers early. It does not own the objects; erasing an entry deletes nothing.
std::map<ScoreWorkspace*, CKVXScore*>& Registry() {
  static std::map<ScoreWorkspace*, CKVXScore*> r;
  return r;
}

constexpr UINT IDS_DEFAULT_STYLE = 24580;
constexpr UINT IDS_LYRIC_STYLE = 24581;
constexpr UINT IDS_BAD_VERSION = 35;

RECT Empty() { return RECT{0, 0, 0, 0}; }
}  // namespace

// The entries are copied one by one and a missing one falls back to its no-op, so g_tempo holds no
// null function pointer and the caller's table may go away afterwards. A tempo object is handed to
// whichever table is set at that moment, so change tables while no score object holds one.
void SetScoreTempoServices(const ScoreTempoServices* t) {
  if (!t) {
    g_tempo = kNoTempo;
    return;
  }
  g_tempo.Create = t->Create ? t->Create : kNoTempo.Create;
  g_tempo.Destroy = t->Destroy ? t->Destroy : kNoTempo.Destroy;
  g_tempo.Attach = t->Attach ? t->Attach : kNoTempo.Attach;
  g_tempo.SetEnabled = t->SetEnabled ? t->SetEnabled : kNoTempo.SetEnabled;
  g_tempo.Dump = t->Dump ? t->Dump : kNoTempo.Dump;
}

// A null workspace is ignored, and registering the same workspace again replaces the earlier
// object.
void RegisterScoreObject(ScoreWorkspace* ws, CKVXScore* score) {
  if (ws) Registry()[ws] = score;
}
void UnregisterScoreObject(ScoreWorkspace* ws) { Registry().erase(ws); }
CKVXScore* FindScoreObject(ScoreWorkspace* ws) {
  auto it = Registry().find(ws);
  return it == Registry().end() ? nullptr : it->second;
}

// Each index gets one byte, score part highest: (1, 2, 3, 4) packs to 0x01020304. Indices outside
// 0..255 are cut to their low byte, so -1 becomes 0xff.
DWORD PackScorePos(int sp, int pg, int sy, int st) {
  return static_cast<DWORD>(sp & 0xff) << 24 | static_cast<DWORD>(pg & 0xff) << 16 |
         static_cast<DWORD>(sy & 0xff) << 8 | static_cast<DWORD>(st & 0xff);
}

// ---------------------------------------------------------------------------------------------------------------

void CTextStyleArray::Serialize(CArchive& ar) {
  // The stream holds a count followed by the raw TEXTSTYLE records, so the struct's memory layout
  // is the file format; changing a field or its size changes which files can be read.
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<DWORD>(m_items.size()));
    if (!m_items.empty()) ar.Write(m_items.data(), static_cast<UINT>(m_items.size() * sizeof(TEXTSTYLE)));
  } else {
    const DWORD n = ar.ReadCount();
    // Each style is read into place; a short file throws before the array holds more than was read.
    std::vector<TEXTSTYLE> items;
    for (DWORD i = 0; i < n; ++i) {
      TEXTSTYLE s;
      ar.ReadExact(&s, sizeof s);
      // Names from a file may fill their arrays without a terminator, so the last character is
      // forced to zero before anything treats them as strings.
      s.szName[63] = 0;
      s.lf.lfFaceName[31] = 0;
      items.push_back(s);
    }
    // The members change only after every record has been read; an exception on the way leaves the
    // old styles in place.
    m_items = std::move(items);
  }
}

// The position is the meaning: style 0 is the default and style 1 the lyric style, the one that
// takes lyricColour. Earlier styles are dropped.
void CTextStyleArray::SetDefaults(COLORREF lyricColour) {
  m_items.clear();
  for (int i = 0; i < 2; ++i) {
    // Zeroing the whole record supplies the terminators, since the strncpy calls below copy at
    // most one character less than each array holds.
    TEXTSTYLE s{};
    CString name;
    if (!name.LoadString(i == 0 ? IDS_DEFAULT_STYLE : IDS_LYRIC_STYLE)) name = i == 0 ? "Default" : "Lyric";
    std::strncpy(s.szName, name.c_str(), sizeof s.szName - 1);
    // A negative height asks GDI for a character height of 16 units rather than a cell height;
    // character set 1 is DEFAULT_CHARSET.
    s.lf.lfHeight = -16;
    s.lf.lfCharSet = 1;
    std::strncpy(s.lf.lfFaceName, "Times New Roman", sizeof s.lf.lfFaceName - 1);
    s.crColor = i == 1 ? lyricColour : 0;
    m_items.push_back(s);
  }
}

// ---------------------------------------------------------------------------------------------------------------

CHighlightMarks::CHighlightMarks() {
  std::memset(m_ring, 0, sizeof m_ring);
  Reset();
}
void CHighlightMarks::Reset() {
  // Equal head and tail mean an empty ring.
  m_nHead = m_nTail = 0;
  m_single = {-1, 0, -1, 0};
  for (auto& row : m_table)
    for (auto& e : row) e = {-1, 0, -1};
}
// Walks from the tail up to, but not including, the head, wrapping at 64: tail 62 and head 1 visit
// slots 62, 63 and 0. The ring can thus hold 63 marks at most. Just the offset and the packed
// position are compared; line and key play no part.
BOOL CHighlightMarks::IsMarked(const HighlightEntry& e) const {
  for (int i = m_nTail; i != m_nHead; i = (i + 1) % 64)
    if (m_ring[i].nOffset == e.nOffset && m_ring[i].nPackedPos == e.nPackedPos) return TRUE;
  return FALSE;
}
int CHighlightMarks::GetMarkedLine(const HighlightEntry& e) const {
  // The top byte of the packed position is the score part, which picks the table row: 0x02000100
  // looks in m_table[2].
  const int sp = static_cast<int>((static_cast<DWORD>(e.nPackedPos) >> 24) & 0xff);
  if (sp >= 32 || e.nLine < 0 || e.nLine >= 36) return -1;
  const LineEntry& le = m_table[sp][e.nLine];
  // A slot counts only if its stored key equals the caller's; a slot last written for another key
  // gives -1, as does an index outside the table.
  return le.nKey == e.nKey ? le.nLine : -1;
}

// ---------------------------------------------------------------------------------------------------------------

CScoreBase::CScoreBase(ScoreWorkspace* ws, ScoreRoot* score) : m_pWorkspace(ws), m_pScore(score) {
  // The lyrics of a new score take the view's first colour; black when no view answers.
  COLORREF lyric = 0;
  if (!ScoreApp().GetViewColour(0, &lyric)) lyric = 0;
  m_styles.SetDefaults(lyric);
  // This runs before the derived part of the object is constructed, so Create may rely on
  // CScoreBase's own members and nothing beyond them.
  m_pTempo = g_tempo.Create(this);
}
CScoreBase::~CScoreBase() {
  if (m_pTempo) g_tempo.Destroy(m_pTempo);
}

CKVXScore::CKVXScore(ScoreWorkspace* ws, ScoreRoot* score) : CScoreBase(ws, score) {
  InitEditState();
  m_nFileVersion = 0;
  // Ticks are kept in whole minutes, the unit in which IsBackupDue measures the time gone by.
  m_nAutoSaveMinute = GetTickCount() / 60000;
  m_nChanges = 0;
}
CKVXScore::~CKVXScore() { DeleteBackupFileOf(this); }

void CKVXScore::InitEditState() {
  m_marks.Reset();
  m_nMarkCount = 0;
  m_nClickVoice = 1;
  m_pView = nullptr;
  // A drag record of -1 means no drag is under way. BeginUndoStep and EndUndoStep both test for it
  // and do nothing during a drag.
  m_nDragRecord = -1;
  m_nDragPackedPos = -1;
  m_nShapeEditState = ScoreApp().IsShapeEditingMode() ? 1 : 0;
}

void CKVXScore::SetScoreRoot(ScoreRoot* score) {
  SetCurrentScore(m_pWorkspace);
  m_pScore = score;
}
// Call this before any free function that works on the current score, because the current
// workspace is shared state that another document may have changed. The root returned can be null,
// so callers test it.
ScoreRoot* CKVXScore::Current() const {
  SetCurrentScore(m_pWorkspace);
  return m_pScore;
}

// Returns 1 whether or not anything was attached, so the result says nothing about the tempo
// object.
int CKVXScore::UpdateTempoBuffer(BOOL bFlag) {
  if (bFlag && m_pTempo) g_tempo.Attach(m_pTempo, this, 1);
  return 1;
}
int CKVXScore::RebuildTempoBuffer() { return UpdateTempoBuffer(TRUE); }
void CKVXScore::EnableTempoBuffer(LONG b) {
  if (m_pTempo) g_tempo.SetEnabled(m_pTempo, b);
}
void CKVXScore::DumpTempoBuffer() {
  if (m_pTempo) g_tempo.Dump(m_pTempo);
}
int CKVXScore::StubReturnTrue(int, int, int) { return 1; }

BOOL CKVXScore::GetCurveControlPoints(int x1, int y1, int x2, int y2, BOOL bBelow, POINT* first, POINT* second,
                                      int style) {
  return ScoreLayout().GetCurveControlPoints(x1, y1, x2, y2, bBelow, first, second, style);
}

// Opens a step by recording the state before the edit; EndUndoStep records the state after it
// under the same kind. The two calls must enclose the change to the score.
void CKVXScore::BeginUndoStep(int kind) {
  if (m_nDragRecord != -1) return;
  Current();
  // Cleared first so that an unhandled kind, or a score snapshot that fails, leaves no step open
  // and EndUndoStep returns at once.
  m_nPendingUndo = 0;
  if (kind == UNDO_SCOREFILE) {
    // Without the snapshot before the edit there is no step to close.
    if (UndoPushScoreFile(m_pWorkspace)) m_nPendingUndo = kind;
  } else if (kind == UNDO_SYSTEM || kind == UNDO_TWOSYSTEMS || kind == UNDO_STAVE) {
    m_nPendingUndo = kind;
    // Pushing is switched on just for this journal call and off again straight after; EndUndoStep
    // does the same around its own push.
    UndoAllowPush(m_pWorkspace, TRUE);
    UndoPushStep(m_pWorkspace, kind);
    UndoAllowPush(m_pWorkspace, FALSE);
  }
}

void CKVXScore::EndUndoStep(BOOL bCommit) {
  if (m_nDragRecord != -1 || m_nPendingUndo == 0) return;
  Current();
  // On cancel the journal takes back what BeginUndoStep pushed. The score's contents are not put
  // back here.
  if (!bCommit) {
    UndoCancelStep(m_pWorkspace);
  } else if (m_nPendingUndo == UNDO_SCOREFILE) {
    // The two snapshots of a step go together: without the second the first is taken back.
    if (!UndoPushScoreFile(m_pWorkspace)) UndoCancelStep(m_pWorkspace);
  } else {
    UndoAllowPush(m_pWorkspace, TRUE);
    // A stave step stores the current stave; the other two kinds go on to UndoPushSystems, which
    // receives the kind to tell one system from two.
    if (m_nPendingUndo == UNDO_STAVE)
      UndoPushCurrentStave(m_pWorkspace);
    else
      UndoPushSystems(m_pWorkspace, m_nPendingUndo);
    UndoAllowPush(m_pWorkspace, FALSE);
  }
  m_nPendingUndo = 0;
}

int CKVXScore::CopyCursorPosition(int dest, int source, int level) {
  ScoreRoot* s = Current();
  if (!s || !ValidRow(dest) || !ValidRow(source)) return 0;
  if (level < LEVEL_SCOREPART) return level;
  // Goes from the outside in, since each select needs its parent held. LEVEL_PAGE copies score
  // part and page, LEVEL_STAVE all four. If a step fails, dest keeps whatever the earlier steps
  // selected.
  for (int i = 0; i < 4 && LevelOf(i) <= level; ++i) {
    if (Level(s, source) < LevelOf(i)) return 0;
    if (LOWORD(i == 0   ? SelectScorePart(s, dest, Index(s, source, 0))
               : i == 1 ? SelectPage(s, dest, Index(s, source, 1))
               : i == 2 ? SelectSystem(s, dest, Index(s, source, 2))
                        : SelectStave(s, dest, Index(s, source, 3))) == 0)
      return 0;
  }
  return level;
}

// The outermost differing index decides: (0, 2, 5, 1) against (0, 3, 0, 0) gives -1, whatever the
// system and stave are. A result of 0 also covers invalid rows and levels above the score part, so
// it does not prove equality on its own.
int CKVXScore::ComparePositions(int row, int row2, int level) {
  ScoreRoot* s = Current();
  if (!s || level < LEVEL_SCOREPART || !ValidRow(row) || !ValidRow(row2)) return 0;
  for (int i = 0; i < 4 && LevelOf(i) <= level; ++i) {
    const int d = Index(s, row, i) - Index(s, row2, i);
    if (d) return d;
  }
  return 0;
}

// The level names what the row should keep, so the release goes to the level beneath it:
// LEVEL_PAGE releases the system. LEVEL_STAVE and unknown values release nothing and give 0.
DWORD CKVXScore::ReleaseToLevel(int row, int level) {
  ScoreRoot* s = Current();
  switch (level) {
    case LEVEL_SCORE:
      return ReleaseScorePart(s, row);
    case LEVEL_SCOREPART:
      return ReleasePage(s, row);
    case LEVEL_PAGE:
      return ReleaseSystem(s, row);
    case LEVEL_SYSTEM:
      return ReleaseStave(s, row);
    default:
      return 0;
  }
}

// Returns the sum of the levels that had to be selected: 0 when the row already stood there, 256
// when only the stave changed. The largest sum is 32 + 64 + 128 + 256 = 480, so the failure value
// 0x8000 cannot be mistaken for one.
int CKVXScore::SeekScorePos(int row, DWORD packed) {
  ScoreRoot* s = Current();
  if (!s || !ValidRow(row)) return 0x8000;
  const int want[4] = {static_cast<int>(packed >> 24), static_cast<int>((packed >> 16) & 0xff),
                       static_cast<int>((packed >> 8) & 0xff), static_cast<int>(packed & 0xff)};
  // Seeking stays within the score part in m_nScorePart; a position in another one fails before
  // the row is touched.
  if (want[0] != m_nScorePart) return 0x8000;
  int selected = 0;
  for (int i = 0; i < 4; ++i) {
    // The row's level is read afresh in each round, so if selecting a parent lowers it, the
    // children are selected again even where their indices match.
    if (Level(s, row) >= LevelOf(i) && Index(s, row, i) == want[i]) continue;
    const DWORD r = i == 0   ? SelectScorePart(s, row, want[i])
                    : i == 1 ? SelectPage(s, row, want[i])
                    : i == 2 ? SelectSystem(s, row, want[i])
                             : SelectStave(s, row, want[i]);
    if (!LOWORD(r)) return 0x8000;
    selected += LevelOf(i);
  }
  return selected;
}

// Packs the stored indices without checking how deep the row stands; those below its level carry
// no promise. SeekScorePos takes the same packing.
DWORD CKVXScore::GetScorePos(int row) {
  ScoreRoot* s = Current();
  if (!s || !ValidRow(row)) return 0xffffffff;
  return PackScorePos(Index(s, row, 0), Index(s, row, 1), Index(s, row, 2), Index(s, row, 3));
}

int CKVXScore::GetSystemRect(int row, RECT* out) {
  // The leading :: reaches the free function; without it the name would resolve to this member. A
  // null result empties the caller's rectangle and returns 0.
  const CShortRect* r = ::GetSystemRect(Current(), row);
  if (out) *out = r ? r->ToRect() : Empty();
  return r ? 1 : 0;
}
int CKVXScore::GetStaveRect(int row, RECT* out) {
  const CShortRect* r = ::GetStaveRect(Current(), row);
  if (out) *out = r ? r->ToRect() : Empty();
  return r ? 1 : 0;
}
POINT CKVXScore::GetStaveOrigin(int row) {
  const CShortRect* r = ::GetStaveRect(Current(), row);
  return r ? POINT{r->left, r->top} : POINT{0, 0};
}
int CKVXScore::SetSystemRect(int row, const RECT* r) {
  CShortRect* sr = ::GetSystemRect(Current(), row);
  if (!sr || !r) return 0;
  // Writes directly into the block that the row holds. No undo step is recorded here, so the
  // caller has to open one beforehand if the change should be undoable.
  sr->FromRect(*r);
  return 1;
}
int CKVXScore::SetStaveRect(int row, const RECT* r) {
  CShortRect* sr = ::GetStaveRect(Current(), row);
  if (!sr || !r) return 0;
  sr->FromRect(*r);
  return 1;
}

// Finds the free band around a stave, from the bottom of what lies above to the top of what lies
// below. The row itself is moved to the neighbours and brought back, so nobody else may rely on
// its position meanwhile.
int CKVXScore::GetStaveArea(int row, RECT* stave, RECT* area) {
  ScoreRoot* s = Current();
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_STAVE) return 0;
  const int sy = Index(s, row, 2), st = Index(s, row, 3);
  // Copied by value, because the pointer refers to the stave held now and the row is about to
  // leave it.
  RECT own = ::GetStaveRect(s, row)->ToRect();
  if (stave) *stave = own;
  const ST_PAGE* f = GetEffectivePageFormat(s, row);
  // The whole page is the starting band; its edges stay where no neighbour exists, as above the
  // first stave of the first system.
  RECT a{0, 0, f ? f->nWidth : 0, (f ? f->nHeight : 0) - 1};
  // The stave above in the same system comes first; for stave 0 the bottom of the preceding system
  // is used instead.
  if (st > 0 && SelectStave(s, row, st - 1)) {
    a.top = ::GetStaveRect(s, row)->bottom;
  } else if (sy > 0 && SelectSystem(s, row, sy - 1)) {
    a.top = ::GetSystemRect(s, row)->bottom;
  }
  // The search upwards may have left the row in system sy - 1, and the search downwards has to
  // start from the stave's own system.
  SelectSystem(s, row, sy);
  if (SelectStave(s, row, st + 1)) {
    a.bottom = ::GetStaveRect(s, row)->top;
  } else if (SelectSystem(s, row, sy + 1)) {
    a.bottom = ::GetSystemRect(s, row)->top;
  }
  // The last search may have ended in the next system, so the system is selected again before the
  // stave.
  SelectSystem(s, row, sy);
  SelectStave(s, row, st);
  if (area) *area = a;
  return 1;
}

// Returns the y reached below the system, with the height of the last stave added as spacing. With
// y 100, a total height of 300 and a last stave 40 high, top is 100, bottom 401 and the result
// 440. When an input is missing, y comes back unchanged and the rectangle is not written.
int CKVXScore::CalcSystemRect(RECT* out, int y, const CStaveList* list, const ST_PAGE* f,
                              const CStaffTypeTable* types) {
  if (!out || !list || !f) return y;
  const int height = list->GetTotalHeight(types, TRUE);
  out->left = f->nLeft + list->nLeftIndent;
  out->top = y;
  out->right = f->nWidth - f->nRight - list->nRightIndent;
  out->bottom = y + height + 1;
  int last = 0;
  if (list->wCount > 0 && types) {
    // The count is stored data, so it is capped at the 36 entries the list has room for before it
    // serves as an index.
    const int t = list->entries[std::min<int>(list->wCount, 36) - 1].bStaffType;
    if (t < 16) last = types->types[t].nHeight;
  }
  return y + height + last;
}

// Returns the top of the following stave: with y 100, height 40 and gap 60, bottom is 141 and the
// result 200. The side offsets come from the stave the row stands on, whereas staff type and gap
// come from staveIndex. On bad input y is returned and the rectangle stays untouched.
int CKVXScore::CalcStaveRect(RECT* out, int y, int staveIndex, int row) {
  ScoreRoot* s = Current();
  BYTE* st = RowStave(s, row);
  const CStaveList* list = st ? GetEffectiveStaveList(s, row) : nullptr;
  const ST_PAGE* f = st ? GetEffectivePageFormat(s, row) : nullptr;
  if (!out || !st || !list || !f || staveIndex < 0 || staveIndex >= std::min<int>(list->wCount, 36)) return y;
  const StaveEntry& e = list->entries[staveIndex];
  const CStaffTypeTable* types = GetStaffTypeTable(s);
  // A type outside the 16-entry table counts as height 0, which leaves a rectangle one unit high.
  const int h = e.bStaffType < 16 ? types->types[e.bStaffType].nHeight : 0;
  out->left = RdS(st, stv::kLeftOffset) + f->nLeft + list->nLeftIndent;
  out->top = y;
  out->right = f->nWidth - RdS(st, stv::kRightOffset) - f->nRight - list->nRightIndent;
  out->bottom = y + h + 1;
  return out->bottom - 1 + e.wGap;
}

DWORD CKVXScore::InsertScorePart(int where, const char* title, const char* name) {
  DWORD r = ::InsertScorePart(m_pWorkspace, Current(), where, title ? title : "", name ? name : "");
  // A low word of 0 means the insert failed. The tempo object is attached again only after a
  // successful one, when the tree has really changed.
  if (LOWORD(r)) UpdateTempoBuffer(TRUE);
  return r;
}
DWORD CKVXScore::InsertSystem(int where, const RECT* r) {
  // Without a rectangle the new system gets one of all zeros.
  CShortRect sr{};
  if (r) sr.FromRect(*r);
  DWORD res = ::InsertSystem(m_pWorkspace, Current(), where, &sr);
  if (LOWORD(res)) UpdateTempoBuffer(TRUE);
  return res;
}
DWORD CKVXScore::InsertStave(int where, const RECT* r) {
  CShortRect sr{};
  if (r) sr.FromRect(*r);
  DWORD res = ::InsertStave(Current(), where, &sr);
  if (LOWORD(res)) UpdateTempoBuffer(TRUE);
  return res;
}

CString CKVXScore::GetTitle() {
  ScoreRoot* s = Current();
  // A title may fill all 48 bytes with no terminator, so the length is bounded by the field rather
  // than left to run into the next one.
  return s ? CString(reinterpret_cast<const char*>(s->raw + root::kTitle),
                     static_cast<int>(strnlen(reinterpret_cast<const char*>(s->raw + root::kTitle), 48)))
           : CString("");
}
CString CKVXScore::GetComposer() {
  ScoreRoot* s = Current();
  return s ? CString(reinterpret_cast<const char*>(s->raw + root::kComposer),
                     static_cast<int>(strnlen(reinterpret_cast<const char*>(s->raw + root::kComposer), 48)))
           : CString("");
}
CString CKVXScore::GetScorePartTitle(int row) {
  BYTE* sp = RowScorePart(Current(), row);
  if (!sp) return CString("");
  const char* t = reinterpret_cast<const char*>(sp + spb::kTitle);
  return CString(t, static_cast<int>(strnlen(t, 128)));
}
int CKVXScore::ToShownMeasureNumber(int n) {
  ScoreRoot* s = Current();
  // The offset is signed: with -1, measure 1 is shown as 0. FromShownMeasureNumber subtracts the
  // same value, so the two undo each other.
  return s ? n + RdS(s->raw, root::kMeasureOffset) : n;
}
int CKVXScore::FromShownMeasureNumber(int n) {
  ScoreRoot* s = Current();
  return s ? n - RdS(s->raw, root::kMeasureOffset) : n;
}
CStaveList* CKVXScore::GetPartList(int row) {
  BYTE* sp = RowScorePart(Current(), row);
  // The result points into the score part's block, so use it only while the row keeps that score
  // part held.
  return sp ? reinterpret_cast<CStaveList*>(sp + spb::kPartList) : nullptr;
}
int CKVXScore::GetStavePart(int row, int staveIndex) {
  ScoreRoot* s = Current();
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_SCOREPART) return -1;
  const CStaveList* list = GetEffectiveStaveList(s, row);
  if (!list || staveIndex < 0 || staveIndex >= std::min<int>(list->wCount, 36)) return -1;
  return list->entries[staveIndex].bPart;
}
int CKVXScore::FindStaveOfPart(int row, int part) { return ScoreFindStaveByDefIndex(Current(), row, part); }

// Sets or clears the mark on the score part, its pages and their systems; staves are left alone.
// Pass row 0, 1 or 2, as the walk takes over row 3.
int CKVXScore::MarkScorePart(int row, BOOL bMark) {
  ScoreRoot* s = Current();
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_SCOREPART) return 0;
  StartCursor(s, 3);
  if (!SelectScorePart(s, 3, Index(s, row, 0))) return 0;
  // The mark is the top bit of the block's first flag byte; the masks keep the other seven bits as
  // they were.
  auto mark = [&](BYTE* b) {
    if (bMark)
      b[0] |= 0x80;
    else
      b[0] &= 0x7f;
  };
  mark(RowScorePart(s, 3));
  int ok = 1;
  // SELECT_NEXT steps to the next child, and a returned level other than the requested one ends
  // the loop. The inner loop runs out of systems before the outer one moves to the next page.
  while (LOWORD(SelectPage(s, 3, SELECT_NEXT)) == LEVEL_PAGE) {
    mark(RowPage(s, 3));
    while (LOWORD(SelectSystem(s, 3, SELECT_NEXT)) == LEVEL_SYSTEM) mark(RowSystem(s, 3));
  }
  StartCursor(s, 3);
  return ok;
}
int CKVXScore::IsScorePartMarked(int row) {
  BYTE* sp = RowScorePart(Current(), row);
  return sp ? (sp[0] & 0x80) != 0 : 0;
}

int CKVXScore::CheckVersion() {
  // m_nFileVersion must be filled in before this call: the constructor leaves it 0, which is
  // refused with a message like any number outside the accepted ranges.
  const int v = m_nFileVersion;
  if (v == 264 || v == 265 || (v >= 271 && v <= 276) || (v >= 281 && v <= 287)) return 1;
  AfxMessageBox(IDS_BAD_VERSION, MB_OK | MB_ICONERROR);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------

CScoreCursorState::CScoreCursorState(CKVXScore* score, int row, BOOL bFallback)
    : m_pScore(score), m_nRow(row), m_bFallback(bFallback) {
  // A null m_pScore marks a state that saved nothing, and Restore then returns 0 without touching
  // a row.
  if (!score || row < 0 || row > 3) {
    m_pScore = nullptr;
    return;
  }
  ScoreRoot* s = score->Current();
  if (!s) {
    m_pScore = nullptr;
    return;
  }
  // Levels the row does not hold are saved as -1, so a row standing on a page restores to that
  // page and no deeper.
  for (int i = 0; i < 4; ++i) m_nIndex[i] = Level(s, row) >= LevelOf(i) ? Index(s, row, i) : -1;
}

int CScoreCursorState::Restore() {
  if (!m_pScore) return 0;
  ScoreRoot* s = m_pScore->Current();
  CKVXScore* score = m_pScore;
  m_pScore = nullptr;  // restores once
  if (!s) return 0;
  // The row starts over and is rebuilt from the score part down, because blocks held since the
  // state was saved may belong to another position.
  StartCursor(s, m_nRow);
  for (int i = 0; i < 4; ++i) {
    if (m_nIndex[i] < 0) break;
    auto select = [&](int idx) {
      return LOWORD(i == 0   ? SelectScorePart(s, m_nRow, idx)
                    : i == 1 ? SelectPage(s, m_nRow, idx)
                    : i == 2 ? SelectSystem(s, m_nRow, idx)
                             : SelectStave(s, m_nRow, idx));
    };
    if (!select(m_nIndex[i])) {
      // With the fallback, a child that is gone is replaced by the first one and the deeper saved
      // indices are still tried: for (0, 3, 2, 1) with page 3 gone, page 0 is selected, then its
      // system 2. On failure the row stays at the last level reached.
      if (!m_bFallback || !select(0)) return 0;
    }
  }
  (void)score;
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Backups and undo snapshots.

void DeleteBackupFile() {
  const CString path = ScoreApp().GetAutoSaveFile();
  if (!path.IsEmpty() && platform::files::FileExists(path.c_str()))
    std::remove(platform::files::NativePath(path.c_str()).c_str());
}

namespace {
// The object that wrote the backup now on disk: all documents share the one backup path, so closing one
// document must not take another document's recovery copy with it.
const CKVXScore* g_pBackupWriter = nullptr;
}  // namespace

void NoteBackupWriter(const CKVXScore* writer) { g_pBackupWriter = writer; }

BOOL DeleteBackupFileOf(const CKVXScore* writer) {
  // The writer is compared by address and not dereferenced. Since the destructor comes through
  // here and clears a match, the address of a dead object does not linger.
  if (!writer || writer != g_pBackupWriter) return FALSE;
  g_pBackupWriter = nullptr;
  DeleteBackupFile();
  return TRUE;
}

BOOL CKVXScore::IsBackupDue() {
  // These values hold unless the settings call overwrites them: 15 minutes, 75 changes, either
  // condition sufficient.
  int interval = 15, limit = 75, mode = 2;
  ScoreApp().GetAutoSaveSettings(&interval, &limit, &mode);
  const bool changed = m_nChanges != 0;
  // Saved at minute 100 and now at 115, 15 minutes have passed, which meets an interval of 15. The
  // subtraction is unsigned, so after the tick count wraps the result is huge and a changed score
  // counts as late.
  const DWORD elapsed = GetTickCount() / 60000 - m_nAutoSaveMinute;
  const bool late = changed && elapsed >= static_cast<DWORD>(interval);
  // This test does not look at whether anything changed, so a limit of 0 makes a backup due at
  // once in modes 1 and 2.
  const bool many = m_nChanges >= limit;
  switch (mode) {
    case 0:
      return late;
    case 1:
      return many;
    case 2:
      return late || many;
    default:
      return FALSE;
  }
}

// Writes the stave streams of the whole score one after another. A non-null nameBuffer must have
// room for 260 characters and receives the file's name.
BOOL CKVXScore::WriteUndoSnapshot(char* nameBuffer) {
  ScoreRoot* s = Current();
  // Row 3 has to stand at score level first, so that SELECT_NEXT starts with the first score part
  // and no stave is left out.
  if (!s || LOWORD(ReleaseToLevel(3, LEVEL_SCORE)) != LEVEL_SCORE) return FALSE;
  CString name;
  if (!GetTempFileName(GetTempFolder().c_str(), "OVU", 0, name)) return FALSE;
  if (nameBuffer) {
    std::strncpy(nameBuffer, name.c_str(), 259);
    // strncpy adds no terminator when the name fills the 259 characters.
    nameBuffer[259] = 0;
  }
  // A snapshot that cannot be opened or written in full is no snapshot: the file goes and the caller hears FALSE,
  // so the journal does not record a step it has no file for.
  try {
    CFile file(name.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    while (LOWORD(SelectScorePart(s, 3, SELECT_NEXT)) == LEVEL_SCOREPART)
      while (LOWORD(SelectPage(s, 3, SELECT_NEXT)) == LEVEL_PAGE)
        while (LOWORD(SelectSystem(s, 3, SELECT_NEXT)) == LEVEL_SYSTEM)
          while (LOWORD(SelectStave(s, 3, SELECT_NEXT)) == LEVEL_STAVE) {
            BYTE* st = RowStave(s, 3);
            // The full capacity is written, free space included, with no separator or index.
            // Streams of 1024 and 2048 bytes give a 3072-byte file with the second at 1024, so a
            // reader must follow the same tree order and take each length from the stream's own
            // header.
            file.Write(st, RdW(st, stv::kCapacity));
          }
    // Closed inside the try, so an error reported on closing also discards the snapshot.
    file.Close();
  } catch (const CFileException&) {
    StartCursor(s, 3);
    std::remove(platform::files::NativePath(name.c_str()).c_str());
    if (nameBuffer) nameBuffer[0] = 0;
    return FALSE;
  }
  StartCursor(s, 3);
  return TRUE;
}

int WriteUndoSnapshotOfScore(ScoreRoot* score, char* nameBuffer) {
  // m_pScore is read directly, so looking through the registry does not switch the current
  // workspace; that happens in WriteUndoSnapshot, for the matching object alone.
  for (auto& [ws, obj] : Registry())
    if (obj && obj->m_pScore == score) return obj->WriteUndoSnapshot(nameBuffer) ? 1 : 0;
  if (nameBuffer) nameBuffer[0] = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Score object of a score root.

CKVXScore* GetKVXScoreOfScore(ScoreRoot* root) {
  // On a match the found object's workspace remains the current one, and callers must expect that
  // switch. If no object has this root, the workspace that was current before is put back; a null
  // root changes nothing.
  if (!root) return nullptr;
  ScoreWorkspace* const before = GetCurrentScore();
  for (const auto& [ws, obj] : Registry()) {
    if (!obj) continue;
    SetCurrentScore(ws);
    if (obj->m_pScore == root) return obj;
  }
  SetCurrentScore(before);
  return nullptr;
}
