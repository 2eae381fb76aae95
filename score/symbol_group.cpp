/*
 * Ties together the records of one stave's byte stream that form one symbol: a start record and
 * the later records that carry its id. A lookup resolves an offset to the start, attaches a ref to
 * it, then walks forward and fills the remaining slots in stream order. Creation goes the other
 * way: records are inserted first, and AssignId then writes the shared id, the count and the
 * member numbers into them. Refs hold byte offsets, so an insertion into the same stave shifts the
 * records behind it and those offsets have to be corrected before further use.
 */
#include "score/symbol_group.h"

#include <algorithm>
#include <cstring>

#include "score/code_tables.h"
#include "score/score_internal.h"
#include "score/score_services.h"

using namespace score_internal;

namespace {
// The walks below stop on a size of zero as well as past Last(), because a zero step would never
// advance.
int Size(const BYTE* st, int off) { return st[stv::kRecords + off + rec::kSize]; }
bool SameStem3(const BYTE* r, const char* tag, char fourth) {
  return std::memcmp(r, tag, 3) == 0 && r[3] == static_cast<BYTE>(fourth);
}
}  // namespace

CSymbolGroup::CSymbolGroup(CKVXScore* score, int row, int offset, const char* tag) : m_pScore(score), m_nRow(row) {
  Collect(offset, tag);
}

// Leaves the group empty when nothing matches, so callers test GetCount(). The tag must have four
// readable bytes, and offset must be the first byte of a record, since only its range is checked.
void CSymbolGroup::Collect(int offset, const char* tag) {
  m_items.clear();
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st || !tag || offset < 0 || offset > Last(st)) return;
  char want[4];
  std::memcpy(want, tag, 4);
  BYTE* r = R(st, offset);
  // Taken only when the caller passes the "^" tag itself. An end record reached with the start's
  // tag fails the comparison further down and gives an empty group.
  if (r[3] == '^' && std::memcmp(r, want, 4) == 0) {
    // An end record names its start by the id at 10.
    const WORD id = RdW(r, 10);
    int start = -1;
    for (int o = 0; o <= Last(st) && Size(st, o); o += Size(st, o)) {
      const BYTE* q = R(st, o);
      if (std::memcmp(q, r, 3) == 0 && q[3] != '^' && RdW(q, 16) == id) {
        start = o;
        break;
      }
    }
    if (start < 0) return;
    offset = start;
    r = R(st, offset);
    // The fourth letter of the start is not known until it is found, so the wanted tag is replaced
    // here; otherwise the next check would reject it.
    std::memcpy(want, r, 4);
  }
  if (std::memcmp(r, want, 4) != 0) return;
  // The count includes the start: a start with one end record holds 2. A count of zero gives an
  // empty group even though the record exists.
  const int count = RdW(r, 18);
  if (count == 0) return;
  Resize(count);
  // The start must be attached first, because CollectMembers reads the count and the id through
  // slot 0. Slots that find no record stay unattached, which is why later loops test the member
  // record for null.
  m_items[0]->Attach(m_pScore, m_nRow, offset);
  CollectMembers();
}

// Shrinks from the back, so the start in slot 0 survives any size of at least 1. Refs already
// present are kept, and a negative size counts as zero.
void CSymbolGroup::Resize(int n) {
  n = std::max(n, 0);
  while (static_cast<int>(m_items.size()) > n) m_items.pop_back();
  while (static_cast<int>(m_items.size()) < n) {
    auto h = std::make_unique<CSymbolRef>();
    m_items.push_back(std::move(h));
  }
}

// Index 0 is the start and yields null here, while GetMemberOffset and GetMemberSize accept 0.
CSymbolRef* CSymbolGroup::GetMember(int i) const {
  return i >= 1 && i < GetCount() ? m_items[static_cast<std::size_t>(i)].get() : nullptr;
}
BYTE* CSymbolGroup::GetStartRecord() const { return GetStart() ? GetStart()->GetRecord() : nullptr; }
BYTE* CSymbolGroup::GetMemberRecord(int i) const { return GetMember(i) ? GetMember(i)->GetRecord() : nullptr; }
int CSymbolGroup::GetMemberOffset(int i) const {
  return i >= 0 && i < GetCount() ? m_items[static_cast<std::size_t>(i)]->m_nOffset : -1;
}
int CSymbolGroup::GetMemberSize(int i) const {
  const BYTE* r = i >= 0 && i < GetCount() ? m_items[static_cast<std::size_t>(i)]->GetRecord() : nullptr;
  return r ? r[rec::kSize] : 0;
}

// Can be called again after a member is added: an id that is already set is kept, while the count
// and the numbers are rewritten. A start, a change point and an end give count 3 and numbers 1 and
// 2. Groups of fewer than two items are left untouched and return 0.
int CSymbolGroup::AssignId() {
  BYTE* start = GetStartRecord();
  if (!start || GetCount() < 2) return 0;
  // Zero at byte 16 means no id has been given yet; the score's counter supplies one and moves on.
  if (RdW(start, 16) == 0 && !GetStart()->m_pCopy && m_pScore) {
    WrW(start, 16, m_pScore->m_nNextGroupId);
    m_pScore->m_nNextGroupId++;
  }
  const WORD id = RdW(start, 16);
  WrW(start, 18, GetCount());
  for (int i = 1; i < GetCount(); ++i)
    if (BYTE* m = GetMemberRecord(i)) {
      WrW(m, 12, i);
      WrW(m, 10, id);
    }
  return id;
}

// Slots are filled in stream order, not by the number stored in the records. The caller must have
// resized m_items to at least count, as the slots are indexed without a check. The result includes
// the start, so 1 means no member was found.
int CSymbolGroup::CollectTagged(BYTE* st, const BYTE* start, int count, char last, int idOffset) {
  const WORD id = RdW(start, 16);
  const char tag[4] = {static_cast<char>(start[0]), static_cast<char>(start[1]), static_cast<char>(start[2]), last};
  int filled = 1;
  for (int o = GetStart()->m_nOffset + start[rec::kSize]; filled < count && o <= Last(st) && Size(st, o);
       o += Size(st, o)) {
    const BYTE* r = R(st, o);
    if (std::memcmp(r, tag, 4) == 0 && RdW(r, static_cast<std::size_t>(idOffset)) == id)
      m_items[static_cast<std::size_t>(filled++)]->Attach(m_pScore, m_nRow, o);
  }
  return filled;
}

int CSymbolGroup::CollectMembers() {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  BYTE* start = GetStartRecord();
  if (!st || !start || GetStart()->m_pCopy || !RecordHasBox(start)) return 0;
  const int count = RdW(start, 18);
  // At least one slot is kept even for a count of zero, because CollectTagged reads the start from
  // slot 0.
  Resize(std::max(count, 1));
  return CollectTagged(st, start, count, '^', 10);
}

// With a null buffer it just measures, and bufferLength is ignored. Records of 22 and 16 bytes
// give 38; with a 30-byte buffer the first is copied, the second would pass the end, and the
// result is 0. A zero result therefore says nothing about whether the buffer was written.
int CSymbolGroup::Store(BYTE* buffer, int bufferLength) const {
  int total = 0;
  for (const auto& h : m_items) {
    const BYTE* r = h->GetRecord();
    if (!r) continue;
    const int n = r[rec::kSize];
    if (buffer) {
      if (total + n > bufferLength) return 0;
      std::memcpy(buffer + total, r, static_cast<std::size_t>(n));
    }
    total += n;
  }
  return total;
}

// Without a buffer this is the size of the attached start alone. With one, the size is worked out
// from the first member, taking the others to be equally long: a 22-byte start, count 3 and
// 16-byte members give 22 + 2 * 16 = 54. Zero means the data does not fit storedLength or has
// impossible sizes.
int CSymbolGroup::GetStoreSize(const BYTE* stored, int storedLength) const {
  if (!stored) return GetStartRecord() ? GetStartRecord()[rec::kSize] : 0;
  // The count is a word at byte 18, so 20 bytes are needed before it can be read.
  if (storedLength < 20) return 0;
  const int startSize = stored[rec::kSize];
  const int count = RdW(stored, 18);
  if (startSize < 20 || startSize > storedLength) return 0;
  if (count <= 1) return startSize;
  if (startSize + 5 > storedLength) return 0;
  const int member = stored[startSize + rec::kSize];
  const long total = startSize + static_cast<long>(count - 1) * member;
  // The minimum of 16 also rejects a zero member size, which would otherwise make any count seem
  // to fit.
  return member >= 16 && total <= storedLength ? static_cast<int>(total) : 0;
}

int CSymbolGroup::HitTestStart(POINT page, const char* tag) {
  CSymbolRef* start = GetStart();
  if (!start) return -1;
  // HitTest is given stave coordinates. The point was passed by value, so the caller's copy keeps
  // its page coordinates.
  start->PageToStave(&page);
  CSymbolRef walk(m_pScore, m_nRow, -1);
  return walk.HitTest(page.x, page.y, tag);
}

// The mode goes to all items, but the result is the one from the start, or -1 for an empty group.
int CSymbolGroup::SetHidden(int mode) {
  int first = -1;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const int was = m_items[i]->SetHidden(mode);
    if (i == 0) first = was;
  }
  return first;
}

// Returns the number of marked stems. With none, out receives the empty rectangle; without a stave
// it is not written at all, so check the result before using it.
int CSymbolGroup::GetSelectedStemsBounds(CShortRect* out) const {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st) return 0;
  CShortRect u;
  u.SetEmpty();
  int n = 0;
  for (int o = 0; o <= Last(st) && Size(st, o); o += Size(st, o)) {
    const BYTE* r = R(st, o);
    if (IsTag(r, "stem") && (r[rec::kFlags] & rec::kMarked)) {
      CShortRect b;
      std::memcpy(&b, r + rec::kBox, sizeof b);
      u.Union(b);
      ++n;
    }
  }
  if (out) *out = u;
  return n;
}

// Moves the distances at byte 8, not the records: members holding 240 and 90 end up holding 90 and
// 240. Both loops skip the same null members, which keeps k within xs.
void CSymbolGroup::SortMemberOffsets() {
  std::vector<SHORT> xs;
  for (int i = 1; i < GetCount(); ++i)
    if (BYTE* m = GetMemberRecord(i)) xs.push_back(RdS(m, 8));
  std::sort(xs.begin(), xs.end());
  std::size_t k = 0;
  for (int i = 1; i < GetCount(); ++i)
    if (BYTE* m = GetMemberRecord(i)) WrW(m, 8, xs[k++]);
}

// ---------------------------------------------------------------------------------------------------------------

CPedalGroup::CPedalGroup(CKVXScore* score, int row) {
  m_pScore = score;
  m_nRow = row;
}
CPedalGroup::CPedalGroup(CKVXScore* score, int row, int offset) : CSymbolGroup(score, row, offset, "pedd") {}

// Takes page coordinates with the edges in either order and returns the start's offset, or -1. The
// group's former items are dropped once the rectangle is accepted.
int CPedalGroup::Create(const RECT& page, int style) {
  RECT r = page;
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  // The width must exceed 4: a width of 4 is refused and 5 is accepted.
  if (r.right - r.left <= 4 || r.top >= r.bottom) return -1;
  Resize(0);
  auto start = std::make_unique<CSymbolRef>(m_pScore, m_nRow, -1);
  const int off = start->Insert(r, "pedd", 22);
  if (off < 0) return -1;
  start->GetRecord()[20] = static_cast<BYTE>(style);
  m_items.push_back(std::move(start));
  auto end = std::make_unique<CSymbolRef>(m_pScore, m_nRow, -1);
  RECT e{r.right, r.top, r.right, r.bottom};
  if (end->Insert(e, "ped^", 16) >= 0) {
    m_items.push_back(std::move(end));
    // Insertions behind the start leave its offset; the end's offset is its own.
    AssignId();
    BYTE* er = GetMemberRecord(1);
    // Byte 8 holds the distance from the start's left edge, so for the end it is the full width:
    // edges at 100 and 340 give 240.
    WrW(er, 8, r.right - r.left);
    er[14] = static_cast<BYTE>(style);
  }
  return GetMemberOffset(0);
}

// Works on the pedal found under the point, whatever this group held before, and returns the new
// record's offset or -1.
int CPedalGroup::AddChangePoint(POINT page) {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st) return -1;
  CSymbolRef probe(m_pScore, m_nRow, -1);
  POINT sp = page;
  probe.PageToStave(&sp);
  const int at = probe.HitTest(sp.x, sp.y, "pedd");
  // Only a start with 16 in its style byte takes change points.
  if (at < 0 || R(st, at)[20] != 16) return -1;
  Collect(at, "pedd");
  if (GetCount() == 0) return -1;
  const BYTE style = GetStartRecord()[20];
  auto point = std::make_unique<CSymbolRef>(m_pScore, m_nRow, -1);
  const int off = point->Insert(RECT{page.x, page.y, page.x, page.y}, "ped^", 16);
  if (off < 0) return -1;
  // Members behind the new record moved up by its size.
  for (auto& h : m_items)
    if (h->m_nOffset >= off) h->m_nOffset += 16;
  BYTE* pr = point->GetRecord();
  pr[14] = style;
  WrW(pr, 8, sp.x - RdS(GetStartRecord(), rec::kBox));
  // The new item goes before the first member that lies further on in the stream, so slot order
  // stays stream order. With the start at 200, the new record at 300 and the end shifted from 384
  // to 400, pos is 1 and the end becomes member 2.
  std::size_t pos = m_items.size();
  for (std::size_t i = 1; i < m_items.size(); ++i)
    if (m_items[i]->m_nOffset > off) {
      pos = i;
      break;
    }
  m_items.insert(m_items.begin() + static_cast<long>(pos), std::move(point));
  // Renumbering has to follow the insertion into m_items. The distances are sorted afterwards so
  // that they rise with the member number.
  AssignId();
  SortMemberOffsets();
  return off;
}

// The start record of a stored pedal carries its style at byte 20.
constexpr int kPedalStartMinSize = 21;

// Returns the bytes the stored group occupies, even when no stave exists or Create refuses the
// rectangle. Zero is kept for a buffer that is not a valid pedal.
int CPedalGroup::Load(const BYTE* stored, int storedLength) {
  const int total = GetStoreSize(stored, storedLength);
  if (!total || !IsTag(stored, "pedd") || stored[rec::kSize] < kPedalStartMinSize) return 0;
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st) return total;
  const int width = RdS(st, stv::kRect + 4) - RdS(st, stv::kRect);
  // Stored boxes are relative to the stave, so the sides are clamped to it: -10 to 900 on a stave
  // 600 wide becomes 0 to 600.
  RECT r{std::max<int>(RdS(stored, rec::kBox), 0), RdS(stored, rec::kBox + 2),
         std::min<int>(RdS(stored, rec::kBox + 4), width), RdS(stored, rec::kBox + 6)};
  CSymbolRef(m_pScore, m_nRow, -1).StaveToPage(&r);
  if (Create(r, stored[20]) < 0) return total;
  const int count = RdW(stored, 18), startSize = stored[rec::kSize];
  const int newWidth = r.right - r.left;
  // The last stored member is the end, which Create has already made. With count 4 the loop
  // handles members 1 and 2.
  for (int i = 1; i < count - 1; ++i) {
    const BYTE* m = stored + startSize + (i - 1) * 16;
    // Points beyond the clamped right edge are dropped.
    if (RdS(m, 8) > newWidth) continue;
    // Half the height puts the point inside the new pedal, where AddChangePoint's hit test looks
    // for it.
    AddChangePoint(POINT{r.left + RdS(m, 8), (r.top + r.bottom) / 2});
  }
  return total;
}

// ---------------------------------------------------------------------------------------------------------------

CPairedSymbolGroup::CPairedSymbolGroup(CKVXScore* score, int row) {
  m_pScore = score;
  m_nRow = row;
}
CPairedSymbolGroup::CPairedSymbolGroup(const char* tag, CKVXScore* score, int row, int offset)
    : CSymbolGroup(score, row, offset, tag) {}

namespace {
// Only the line symbols of the code table have a start and a "^" end record.
bool IsLineSymbolTag(const char* tag) {
  if (!tag) return false;
  char t[5] = {};
  // A tag inside a stored buffer has no terminator, so at most four bytes are copied into a zeroed
  // array of five.
  std::memcpy(t, tag, strnlen(tag, 4));
  return SymbolTableT2().Find(t, -1) >= 0;
}
}  // namespace

// Without a page rectangle the span comes from the marked stems, and -1 is returned if there are
// none.
int CPairedSymbolGroup::Create(const char* tag, int style, const RECT* page) {
  BYTE* st = m_pScore && tag ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st) return -1;
  RECT r;
  if (page) {
    r = *page;
  } else {
    CShortRect b;
    if (!GetSelectedStemsBounds(&b)) return -1;
    r = b.ToRect();
    CSymbolRef(m_pScore, m_nRow, -1).StaveToPage(&r);
    // A quarter of the stave height is added on both sides: a height of 40 widens the span by 10
    // to the left and 10 to the right.
    const int q = (RdS(st, stv::kRect + 6) - RdS(st, stv::kRect + 2)) / 4;
    r.left -= q;
    r.right += q;
  }
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  if (r.right - r.left <= 4 || r.top >= r.bottom) return -1;
  Resize(0);
  auto start = std::make_unique<CSymbolRef>(m_pScore, m_nRow, -1);
  if (start->Insert(r, tag, 22) < 0) return -1;
  WrW(start->GetRecord(), 20, style);
  m_items.push_back(std::move(start));
  // The end shares the first three letters, as "pedd" and "ped^" do; Collect relies on this to
  // match them.
  const char endTag[5] = {tag[0], tag[1], tag[2], '^', 0};
  auto end = std::make_unique<CSymbolRef>(m_pScore, m_nRow, -1);
  if (end->Insert(RECT{r.right, r.top, r.right, r.bottom}, endTag, 16) >= 0) {
    m_items.push_back(std::move(end));
    AssignId();
    BYTE* er = GetMemberRecord(1);
    WrW(er, 8, r.right - r.left);
    er[14] = static_cast<BYTE>(style);
  }
  return GetMemberOffset(0);
}

// The start record of a stored pair carries its style at bytes 20 and 21.
constexpr int kPairedStartMinSize = 22;

// Rebuilds a start and an end from the stored start record alone. The result is the stored size
// even if Create makes nothing, so the caller can tell a recognised buffer from a rejected one.
int CPairedSymbolGroup::Load(const BYTE* stored, int storedLength) {
  const int total = GetStoreSize(stored, storedLength);
  // A buffer whose start is no line symbol is not pasted: its records would not be a pair.
  if (!total || stored[rec::kSize] < kPairedStartMinSize || !IsLineSymbolTag(reinterpret_cast<const char*>(stored)))
    return 0;
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st) return total;
  const int width = RdS(st, stv::kRect + 4) - RdS(st, stv::kRect);
  RECT r{std::max<int>(RdS(stored, rec::kBox), 0), RdS(stored, rec::kBox + 2),
         std::min<int>(RdS(stored, rec::kBox + 4), width), RdS(stored, rec::kBox + 6)};
  CSymbolRef(m_pScore, m_nRow, -1).StaveToPage(&r);
  const char tag[5] = {static_cast<char>(stored[0]), static_cast<char>(stored[1]), static_cast<char>(stored[2]),
                       static_cast<char>(stored[3]), 0};
  Create(tag, RdW(stored, 20), &r);
  return total;
}

// ---------------------------------------------------------------------------------------------------------------

CBeamGroup::CBeamGroup(CKVXScore* score, int row, int offset, const char* tag) {
  // The fields are set here without the base lookup, because beam records use another layout and a
  // base constructor would run the base CollectMembers. The offset may point at a stem, a start or
  // a "~" member.
  m_pScore = score;
  m_nRow = row;
  BYTE* st = score ? RowStave(score->Current(), row) : nullptr;
  if (!st || !tag || offset < 0 || offset > Last(st)) return;
  int at = offset;
  if (IsTag(R(st, at), "stem")) {
    at = -1;
    for (int o = offset + Size(st, offset); o <= Last(st) && Size(st, o); o += Size(st, o)) {
      const BYTE* r = R(st, o);
      if (IsTag(r, tag) || SameStem3(r, tag, '~')) {
        at = o;
        break;
      }
      // Records up to the next stem belong to the current one, so a beam found beyond it would be
      // another stem's.
      if (IsTag(r, "stem")) break;
    }
    if (at < 0) return;
  }
  // A member holds its group's id at byte 8, and the start holds the same id at 16.
  if (SameStem3(R(st, at), tag, '~')) {
    const WORD id = RdW(R(st, at), 8);
    int start = -1;
    for (int o = 0; o <= Last(st) && Size(st, o); o += Size(st, o))
      if (IsTag(R(st, o), tag) && RdW(R(st, o), 16) == id) {
        start = o;
        break;
      }
    if (start < 0) return;
    at = start;
  }
  if (!IsTag(R(st, at), tag)) return;
  Resize(std::max<int>(R(st, at)[18], 1));
  m_items[0]->Attach(score, row, at);
  CollectMembers();
}

// Follows the base method with the beam layout: the count is a single byte at 18, the member's id
// is at 8 and its number is a byte at 11.
int CBeamGroup::AssignId() {
  BYTE* start = GetStartRecord();
  if (!start || GetCount() < 2) return 0;
  if (RdW(start, 16) == 0 && m_pScore) {
    WrW(start, 16, m_pScore->m_nNextGroupId);
    m_pScore->m_nNextGroupId++;
  }
  const WORD id = RdW(start, 16);
  start[18] = static_cast<BYTE>(GetCount());
  for (int i = 1; i < GetCount(); ++i)
    if (BYTE* m = GetMemberRecord(i)) {
      WrW(m, 8, id);
      m[11] = static_cast<BYTE>(i);
    }
  return id;
}

int CBeamGroup::CollectMembers() {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  BYTE* start = GetStartRecord();
  if (!st || !start) return 0;
  const int count = start[18];
  Resize(std::max(count, 1));
  return CollectTagged(st, start, count, '~', 8);
}

// Beam records follow their stem in the stream, so the nearest earlier stem is the owner. A
// negative offset gives -1.
int CBeamGroup::LastStemBefore(int offset) const {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  int found = -1;
  for (int o = 0; st && o < offset && o <= Last(st) && Size(st, o); o += Size(st, o))
    if (IsTag(R(st, o), "stem")) found = o;
  return found;
}

// Acts on the stems that own the beam records, not on the records themselves. Unlike the base
// method it returns the result of the last stem handled.
int CBeamGroup::SetHidden(int mode) {
  int last = -1;
  for (int i = 0; i < GetCount(); ++i) {
    const int stem = LastStemBefore(GetMemberOffset(i));
    if (stem < 0) continue;
    CStemRef s(m_pScore, m_nRow, stem);
    last = s.SetHidden(mode);
  }
  return last;
}

// Changes bytes in place without resizing records, so the offsets stay valid. Stems that already
// have a box, or have neither 0x04 nor 0x08 set in byte 18, are skipped.
int CBeamGroup::FlipUnplacedStems() {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st) return 0;
  int changed = 0;
  for (int i = 0; i < GetCount(); ++i) {
    const int stem = LastStemBefore(GetMemberOffset(i));
    if (stem < 0) continue;
    BYTE* s = R(st, stem);
    CShortRect b;
    std::memcpy(&b, s + rec::kBox, sizeof b);
    if (!IsShortRectEmpty(&b) || !(s[18] & 0x0c)) continue;
    // When one of the two bits is set, the flip swaps them: 0x34 becomes 0x38.
    s[18] ^= 0x0c;
    s[27] ^= 0x08;
    // The upper four bits give the number of notes to follow, 3 for 0x38, and the flip above does
    // not touch them.
    int notes = s[18] >> 4;
    for (int o = stem + Size(st, stem); notes > 0 && o <= Last(st) && Size(st, o); o += Size(st, o))
      if (IsTag(R(st, o), "not~")) {
        R(st, o)[10] ^= 0xc0;
        --notes;
      }
    ++changed;
  }
  return changed;
}

// Lays out the column of the last "vrte" record before each member. The result counts members, so
// two that share a column add 2 when both layouts succeed.
int CBeamGroup::RelayoutChords(int mode) {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st) return 0;
  int done = 0;
  for (int i = 0; i < GetCount(); ++i) {
    int column = -1;
    for (int o = 0; o < GetMemberOffset(i) && o <= Last(st) && Size(st, o); o += Size(st, o))
      if (IsTag(R(st, o), "vrte")) column = o;
    if (column >= 0 && ScoreLayout().LayoutChordColumnInMode(m_pScore->Current(), column, mode) != -1) ++done;
  }
  return done;
}

// ---------------------------------------------------------------------------------------------------------------

CSymbolPair::CSymbolPair(CKVXScore* score, int row, int offset, const char* tag) {
  if (tag) std::memcpy(m_tag, tag, 4);
  // The record is checked through a separate ref, so m_start stays unattached when the tag does
  // not match.
  CSymbolRef probe(score, row, offset);
  const BYTE* r = probe.GetRecord();
  if (r && tag && IsTag(r, tag)) {
    m_start.Attach(score, row, offset);
    FindEnd();
  }
}

// Needs m_start attached. The end has "-" as its fourth letter and repeats the id at byte 16, not
// at 10 as "^" records do. The search runs forward from the start, and -1 leaves m_end as it was.
int CSymbolPair::FindEnd() {
  BYTE* st = m_start.GetStaveStream();
  const BYTE* s = m_start.GetRecord();
  if (!st || !s) return -1;
  const WORD id = RdW(s, 16);
  for (int o = m_start.m_nOffset + s[rec::kSize]; o <= Last(st) && Size(st, o); o += Size(st, o)) {
    const BYTE* r = R(st, o);
    if (std::memcmp(r, m_tag, 3) == 0 && r[3] == '-' && RdW(r, 16) == id) {
      m_end.Attach(m_start.m_pScore, m_start.m_nRow, o);
      return o;
    }
  }
  return -1;
}

int CSymbolPair::SetHidden(int mode) {
  const int was = m_start.SetHidden(mode);
  m_end.SetHidden(mode);
  return was;
}
