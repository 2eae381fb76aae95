// Staff lists, staff types, the instrument list and part names.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/text/cstring.h"
#include "platform/text/resource_table.h"
#include "score/score_internal.h"

using namespace score_internal;

namespace {
// Fills and measures the list of staves in a score part, and settles what a part is called. A part
// takes its name and abbreviation from its own record while its instrument index is -1, and
// otherwise from the score's instrument list. SetPartInstrument makes that tie and clears the
// part's own strings; SetPartNames breaks it. Stored counts are clamped to the array length before
// a search, so a count that is too large cannot run past the entries.
constexpr UINT IDS_DEFAULT_INSTRUMENT = 24737;  // "Piano"

// The zero fill comes first so that at most room - 1 copied bytes leave a terminator and nothing
// of a longer old string stays behind. A null source empties the field.
void CopyCut(char* dst, const char* src, std::size_t room) {
  std::memset(dst, 0, room);
  if (src) std::strncpy(dst, src, room - 1);
}
}  // namespace

void CStaveList::InitStaveEntry(int index, int value) {
  if (index < 0 || index >= 36) return;
  StaveEntry& e = entries[index];
  e.bFlag = 0;
  e.bStaffType = 0;
  std::memset(e.bVoices, 0, 4);
  e.bValue = static_cast<BYTE>(value);
  e.wGap = 100;
  e.wGrouping &= static_cast<WORD>(~0x777);
}

int CStaveList::AddStave(int value, BOOL bContinueGap) {
  const int n = wCount;
  if (n >= 36) return -1;
  if (n == 0) {
    InitStaveEntry(0, value);
  } else {
    // The new stave starts as a copy of the last one, bPart included. If that had grouping 0x777,
    // the old stave keeps 0x333 and the new one 0x555.
    entries[n] = entries[n - 1];
    entries[n - 1].wGrouping &= static_cast<WORD>(~0x444);
    entries[n].wGrouping &= static_cast<WORD>(~0x222);
    entries[n].bValue = static_cast<BYTE>(value);
    // The copy took the old last gap along, so the stave that is no longer last can take the gap
    // of the one before it: 40, 100 becomes 40, 40, 100.
    if (bContinueGap && n >= 2) entries[n - 1].wGap = entries[n - 2].wGap;
  }
  wCount = static_cast<WORD>(n + 1);
  return n;
}

// Two staves 30 high with gaps of 100 give 260, or 160 without the last gap. A type index of 16 or
// more adds only the gap.
int CStaveList::GetTotalHeight(const CStaffTypeTable* types, BOOL bWithoutLastGap) const {
  if (!types) return 0;
  const int n = std::min<int>(wCount, 36);
  int total = 0;
  for (int i = 0; i < n; ++i) {
    total += entries[i].wGap;
    if (entries[i].bStaffType < 16) total += types->types[entries[i].bStaffType].nHeight;
  }
  if (bWithoutLastGap && n > 0) total -= entries[n - 1].wGap;
  return total;
}

// Only types with exactly this line count compete, and -1 means there is none. The strict
// comparison keeps the lower index on a tie: for 24, heights 20 and 28 give the one that comes
// first.
int CStaffTypeTable::FindNearest(int height, int lines) const {
  int best = -1, bestDist = 0;
  for (int i = 0; i < std::min<int>(wCount, 16); ++i) {
    if (types[i].nLines != lines) continue;
    int d = std::abs(types[i].nHeight - height);
    if (best < 0 || d < bestDist) best = i, bestDist = d;
  }
  return best;
}

// Falls back to the stave's own index when the list does not reach it or its bPart is 37 or more;
// 0xffff means the row stands in no stave.
DWORD ScoreGetStaveDefIndex(ScoreRoot* s, int row) {
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_STAVE) return 0xffff;
  const CStaveList* list = GetEffectiveStaveList(s, row);
  const int k = Index(s, row, 3);
  if (!list || k >= std::min<int>(list->wCount, 36)) return static_cast<DWORD>(k);
  const int part = list->entries[k].bPart;
  return static_cast<DWORD>(part >= 37 ? k : part);
}

int ScoreFindStaveByDefIndex(ScoreRoot* s, int row, int part) {
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_SCOREPART) return -1;
  const CStaveList* list = GetEffectiveStaveList(s, row);
  if (!list) return -1;
  for (int i = 0; i < std::min<int>(list->wCount, 36); ++i)
    if (list->entries[i].bPart == part) return i;
  return -1;
}

int GetStaveVoiceBytes(ScoreRoot* s, int row, BYTE* buffer, int length) {
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_STAVE || !buffer) return 0;
  const CStaveList* list = GetEffectiveStaveList(s, row);
  const int k = Index(s, row, 3);
  if (!list || k >= std::min<int>(list->wCount, 36)) return 0;
  const int n = std::clamp(length, 0, 4);
  std::memcpy(buffer, list->entries[k].bVoices, static_cast<std::size_t>(n));
  return n;
}

// ---------------------------------------------------------------------------------------------------------------
// Instruments.

int LoadDefaultInstruments(CInstrumentList* list) {
  if (!list) return 0;
  CResourceBlob blob(IDR_DEFAULT_INSTRUMENTS, list, sizeof(CInstrumentList));
  return 1;
}

int CInstrumentList::InitEntry(int index) {
  if (index < 0 || index >= 256) return -1;
  InstrumentEntry& e = entries[index];
  e.wIndex = static_cast<WORD>(index);
  CString piano;
  if (!piano.LoadString(IDS_DEFAULT_INSTRUMENT)) piano = "Piano";
  CopyCut(e.szName, piano.c_str(), sizeof e.szName);
  CopyCut(e.szAbbrev, piano.c_str(), sizeof e.szAbbrev);
  e.wProgram = 0;
  e.nTranspose = 0;
  e.flags[0] = 0;
  return index;
}

int CInstrumentList::Add() {
  if (wCount >= 256) return -1;
  int index = InitEntry(wCount);
  ++wCount;
  return index;
}

// ---------------------------------------------------------------------------------------------------------------
// Part names.

PartDef* GetPartDefs(BYTE* scorePart) {
  return scorePart ? reinterpret_cast<PartDef*>(scorePart + spb::kPartDefs) : nullptr;
}

namespace {
const InstrumentEntry* InstrumentAt(const CInstrumentList* list, int index) {
  if (!list) return nullptr;
  const int count = std::min<int>(list->wCount, 256);
  if (index < 0 || index >= count) return nullptr;
  return &list->entries[index];
}
PartDef* PartAt(ScoreRoot* s, int row, int part) {
  if (!s || !ValidRow(row) || part < 0 || part >= kMaxParts) return nullptr;
  return GetPartDefs(RowScorePart(s, row)) ? GetPartDefs(RowScorePart(s, row)) + part : nullptr;
}
}  // namespace

// The results point into the part record or the instrument list and are not copies. An index that
// names no instrument gives FALSE and leaves both outputs untouched.
BOOL GetPartStrings(int part, const char** name, const char** abbreviation, const CInstrumentList* instruments,
                    const PartDef* parts) {
  if (!parts || part < 0 || part >= kMaxParts) return FALSE;
  const PartDef& pd = parts[part];
  const char* n = pd.szName;
  const char* a = pd.szAbbrev;
  if (pd.nInstrument != -1) {
    const InstrumentEntry* e = InstrumentAt(instruments, pd.nInstrument);
    if (!e) return FALSE;
    n = e->szName;
    a = e->szAbbrev;
  }
  if (name) *name = n;
  if (abbreviation) *abbreviation = a;
  return TRUE;
}

namespace {
// The part's own string or its instrument's (when its index names an entry of the list), cut at its field.
CString PartString(const CStaveList* list, int part, const CInstrumentList* instruments, bool abbreviation) {
  if (!instruments || part < 0 || part >= kMaxParts) return CString();
  // The part records are read from directly behind the stave list, so the list must be the one
  // inside a score part; a CStaveList standing alone has nothing valid there.
  const PartDef& pd = reinterpret_cast<const PartDef*>(reinterpret_cast<const BYTE*>(list) + sizeof(CStaveList))[part];
  // An index that names no instrument falls back to the part's own strings here, where
  // GetPartStrings fails.
  if (const InstrumentEntry* e = pd.nInstrument != -1 ? InstrumentAt(instruments, pd.nInstrument) : nullptr)
    return abbreviation ? CString(e->szAbbrev, static_cast<int>(strnlen(e->szAbbrev, sizeof e->szAbbrev)))
                        : CString(e->szName, static_cast<int>(strnlen(e->szName, sizeof e->szName)));
  return abbreviation ? CString(pd.szAbbrev, static_cast<int>(strnlen(pd.szAbbrev, sizeof pd.szAbbrev)))
                      : CString(pd.szName, static_cast<int>(strnlen(pd.szName, sizeof pd.szName)));
}
}  // namespace

void CStaveList::GetPartName(CString& out, int part, const CInstrumentList* instruments) const {
  out = PartString(this, part, instruments, false);
}
void CStaveList::GetPartAbbreviation(CString& out, int part, const CInstrumentList* instruments) const {
  out = PartString(this, part, instruments, true);
}

BOOL GetPartNames(ScoreRoot* s, int row, int part, const char** name, const char** abbreviation) {
  PartDef* pd = PartAt(s, row, part);
  if (!pd) return FALSE;
  return GetPartStrings(part, name, abbreviation, GetInstrumentList(s), pd - part);
}

BOOL SetPartNames(ScoreRoot* s, int row, int part, const char* name, const char* abbreviation) {
  PartDef* pd = PartAt(s, row, part);
  if (!pd) return FALSE;
  // A null argument means that string stays as it reads now. Under an instrument it reads from the
  // list, so both are copied over before the index becomes -1, or the missing one would turn
  // blank.
  if (pd->nInstrument != -1 && (!name || !abbreviation)) {
    const InstrumentEntry* e = InstrumentAt(GetInstrumentList(s), pd->nInstrument);
    if (!e) return FALSE;
    // One byte longer than what is copied, so a field filled to its end still gets a terminator.
    char n[27] = {}, a[13] = {};
    std::memcpy(n, e->szName, 26);
    std::memcpy(a, e->szAbbrev, 12);
    CopyCut(pd->szName, n, sizeof pd->szName);
    CopyCut(pd->szAbbrev, a, sizeof pd->szAbbrev);
  }
  pd->nInstrument = -1;
  if (name) CopyCut(pd->szName, name, sizeof pd->szName);
  if (abbreviation) CopyCut(pd->szAbbrev, abbreviation, sizeof pd->szAbbrev);
  return TRUE;
}

BOOL SetPartInstrument(ScoreRoot* s, int row, int part, int instrument) {
  PartDef* pd = PartAt(s, row, part);
  if (!pd || !InstrumentAt(GetInstrumentList(s), instrument)) return FALSE;
  pd->nInstrument = static_cast<SHORT>(instrument);
  std::memset(pd->szName, 0, sizeof pd->szName);
  std::memset(pd->szAbbrev, 0, sizeof pd->szAbbrev);
  return TRUE;
}
