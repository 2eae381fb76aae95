// Reader and writer of the native score file.
#include "score/kvx_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/clock/clock.h"
#include "platform/files/file.h"
#include "platform/files/safe_save.h"
#include "platform/ui/ui_agent.h"
#include "score/code_tables.h"
#include "score/multi_line_text.h"
#include "score/note_entry.h"
#include "score/score_internal.h"
#include "score/score_services.h"
#include "score/symbol_ref.h"
#include "score/walkers.h"

using namespace score_internal;

namespace {

// Thrown by the reader for data that breaks the format and for blocks that cannot be allocated or
// selected. LoadKvxBytes catches it, hands the text to its caller and shows a general message
// unless the thrower has already shown one.
struct Corrupt : std::runtime_error {
  explicit Corrupt(const std::string& what, bool reported = false) : std::runtime_error(what), m_bReported(reported) {}
  // The reader showed its own message already.
  bool m_bReported;
};
// The user cancelled in the progress dialog: a failure without a message of its own.
struct Cancelled {};

// Borrowed, not owned: the caller of SetKVXProgress keeps it alive during a load or save. Null
// means no dialog, and then no cancel either.
CKVXProgress* g_pProgress = nullptr;

// The dialog for the whole of one load or save, removed again on every way out.
class ProgressScope {
 public:
  explicit ProgressScope(UINT textId) {
    if (g_pProgress) g_pProgress->Show(textId, FALSE);
  }
  ~ProgressScope() {
    if (g_pProgress) g_pProgress->Hide();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  void Range(int upper) {
    if (!g_pProgress) return;
    g_pProgress->SetRange(0, upper);
    g_pProgress->SetStep(1);
  }
  // Throws when the user cancels, so Step and Pos may be called only where the score can be left
  // as it stands.
  void Step() {
    if (g_pProgress && !g_pProgress->StepIt()) throw Cancelled();
  }
  void Pos(int pos) {
    if (g_pProgress && !g_pProgress->SetPos(pos)) throw Cancelled();
  }
};

// ---------------------------------------------------------------------------------------------------------------
// Big-endian streams.

class Out {
 public:
  // Keeps only the low byte, which lets U16 take signed values as two's complement: -2 goes out as
  // FF FE.
  void U8(int v) { m_b.push_back(static_cast<BYTE>(v)); }
  void U16(int v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(DWORD v) {
    U16(static_cast<int>(v >> 16));
    U16(static_cast<int>(v & 0xffff));
  }
  void Raw(const void* p, std::size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    m_b.insert(m_b.end(), b, b + n);
  }
  // The stored length counts the terminator: "Ab" becomes 00 03 41 62 00 and an empty string 00 01
  // 00. At most room - 1 characters are written, and room must be at least 1 because the
  // subtraction is unsigned.
  void Str(const char* s, std::size_t room) {
    const std::size_t n = strnlen(s, room - 1);
    U16(static_cast<int>(n + 1));
    Raw(s, n);
    U8(0);
  }
  std::vector<BYTE> m_b;
};

// Reads borrowed memory that must outlive the object. Each read checks its length before it moves
// m_pos, so m_pos never passes m_n and the unsigned subtraction in Need cannot wrap.
class In {
 public:
  In(const BYTE* p, std::size_t n) : m_p(p), m_n(n) {}
  int U8() {
    Need(1);
    return m_p[m_pos++];
  }
  int U16() {
    Need(2);
    const int v = m_p[m_pos] << 8 | m_p[m_pos + 1];
    m_pos += 2;
    return v;
  }
  DWORD U32() {
    // The high half is read in a statement of its own because C++ does not fix the order in which
    // the two operands of | are evaluated.
    const DWORD hi = static_cast<DWORD>(U16());
    return hi << 16 | static_cast<DWORD>(U16());
  }
  void Raw(void* dst, std::size_t n) {
    Need(n);
    if (n == 0) return;
    std::memcpy(dst, m_p + m_pos, n);
    m_pos += n;
  }
  // A stored string into a field of `room` bytes, always terminated there; the rest of a longer string is
  // skipped.
  void Str(char* dst, std::size_t room) {
    // A stored length of 30 with a room of 26 copies 26 bytes, overwrites the last of them with 0
    // and still moves the position by 30, so the next field is read from its right place.
    const std::size_t n = static_cast<std::size_t>(U16());
    Need(n);
    const std::size_t take = std::min(n, room);
    std::memcpy(dst, m_p + m_pos, take);
    if (take == room)
      dst[room - 1] = 0;
    else
      dst[take] = 0;
    m_pos += n;
  }
  std::size_t Pos() const { return m_pos; }
  std::size_t Size() const { return m_n; }

 private:
  void Need(std::size_t n) const {
    if (m_n - m_pos < n) throw Corrupt("the file ends early at " + std::to_string(m_pos));
  }
  const BYTE* m_p;
  std::size_t m_n;
  std::size_t m_pos = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// Record bodies: (kind, offset) steps; kind 'B' byte, 'W' word, 'L' long.

struct Step {
  // Further kinds carry their own fixed offsets and ignore off: 'T' and 'G' for the tags temk and
  // guch, and 'S', 'O' and 'N' for reading older versions. '?' stands alone and marks a tag
  // without a layout.
  char kind;
  BYTE off;
};

// The steps stand in file order, which is not always memory order: vrte stores its long at 18
// before its bytes 16 and 17. Writer and reader share this list, so moving or resizing a step
// changes the file format, and BodyForVersion edits the same lists by index.
std::vector<Step> Body(const BYTE* r) {
  auto tag = [&](const char* t) { return std::memcmp(r, t, 4) == 0; };
  char t[5] = {static_cast<char>(r[0]), static_cast<char>(r[1]), static_cast<char>(r[2]), static_cast<char>(r[3]), 0};
  // The two searches tell a line symbol's two records apart: "cres" is found as it stands and has
  // three words from 16, while "cre^" is found only through the replaced fourth character and has
  // four words from 8.
  if (SymbolTableT2().Find(t, -1) >= 0) return {{'W', 16}, {'W', 18}, {'W', 20}};
  if (SymbolTableT2().FindAnyTopByte(t, -1, '^') >= 0) return {{'W', 8}, {'W', 10}, {'W', 12}, {'W', 14}};
  if (SymbolTableT1().Find(t, -1) >= 0) return {{'B', 16}};
  if (tag("sbeg") || tag("send") || tag("stdr")) return {};
  if (tag("clef") || tag("repe") || tag("temp") || tag("dyns")) return {{'B', 16}, {'B', 17}};
  if (tag("temk")) return {{'T', 16}, {'W', 18}};
  if (tag("text")) return {{'W', 16}, {'W', 18}};
  if (tag("tmsg")) return {{'W', 16}, {'B', 18}, {'B', 19}};
  if (tag("kysg")) return {{'W', 16}, {'B', 18}, {'B', 19}, {'B', 20}, {'B', 21}, {'B', 22}};
  if (tag("barl")) return {{'W', 18}, {'W', 20}, {'B', 22}, {'B', 23}, {'B', 24}, {'B', 25}};
  if (tag("vrte") || tag("grcn")) return {{'L', 18}, {'B', 16}, {'B', 17}, {'W', 22}};
  if (tag("stem")) {
    std::vector<Step> s;
    for (int k = 16; k <= 27; ++k) s.push_back({'B', static_cast<BYTE>(k)});
    return s;
  }
  if (tag("beam")) return {{'W', 16}, {'B', 18}, {'B', 19}, {'W', 20}, {'W', 22}};
  if (tag("tupl"))
    return {{'W', 16}, {'B', 18}, {'B', 19}, {'W', 20}, {'W', 22}, {'B', 24},
            {'B', 25}, {'B', 26}, {'B', 27}, {'B', 28}, {'B', 29}};
  if (tag("bea~")) return {{'W', 8}, {'B', 10}, {'B', 11}};
  if (tag("tup~")) return {{'W', 8}, {'B', 10}, {'B', 11}, {'B', 12}, {'B', 13}, {'B', 14}, {'B', 15}};
  if (tag("not~")) return {{'B', 8}, {'B', 9}, {'B', 10}, {'B', 11}, {'B', 12}, {'B', 13}, {'B', 15}, {'B', 17}};
  if (tag("tieb") || tag("tie-") || tag("slur") || tag("slu-")) {
    std::vector<Step> s = {{'W', 16}, {'B', 18}};
    for (int k = 20; k <= 38; k += 2) s.push_back({'W', static_cast<BYTE>(k)});
    return s;
  }
  if (tag("tril") || tag("rept") || tag("dyna") || tag("tri-") || tag("rep-") || tag("dyn-"))
    return {{'W', 16}, {'B', 18}};
  if (tag("pedd")) return {{'W', 16}, {'W', 18}, {'B', 20}};
  if (tag("ped^")) return {{'W', 8}, {'W', 10}, {'W', 12}, {'B', 14}};
  if (tag("guch")) return {{'G', 16}};
  return {{'?', 0}};
}

// An empty list is a known record with nothing after its header, such as sbeg, so it must not be
// taken for the '?' case.
bool Listed(const std::vector<Step>& b) { return b.empty() || b[0].kind != '?'; }

void WriteBody(Out& o, const BYTE* r, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case 'B':
        o.U8(r[s.off]);
        break;
      case 'W':
        o.U16(RdW(r, s.off));
        break;
      case 'L':
        o.U32(RdD(r, s.off));
        break;
      case 'T':
        // Byte 17 goes out first and byte 16 second; the reader's 'T' step takes the word apart in
        // the same way.
        o.U16(r[16] | r[17] << 8);
        break;
      case 'G': {
        o.U8(r[16]);
        o.U8(r[17]);
        o.Str(reinterpret_cast<const char*>(r + 18), 4);
        o.Str(reinterpret_cast<const char*>(r + 22), 6);
        o.Str(reinterpret_cast<const char*>(r + 28), 10);
        o.U8(r[38]);
        o.U8(r[39]);
        // The high four bits of byte 38 give the number of words that follow: 0x30 means three, at
        // 40, 42 and 44. The reader therefore has to store byte 38 before its own loop.
        for (int k = 0; k < (r[38] >> 4); ++k) o.U16(RdW(r, 40 + 2 * static_cast<std::size_t>(k)));
        break;
      }
      default:
        break;
    }
  }
}

// The body steps of a file of an older version: the fields a version did not have yet are left out, and a few
// fields had another width or order. `ver` is the file's version.
std::vector<Step> BodyForVersion(const BYTE* r, int ver) {
  // Starts from the current layout and takes away or replaces steps by position. A change to one
  // of these layouts in Body shifts the positions, so the matching branch here must be changed
  // with it or older files are read out of step.
  std::vector<Step> steps = Body(r);
  if (!Listed(steps) || ver >= kKvxVersion) return steps;
  auto tag = [&](const char* t) { return std::memcmp(r, t, 4) == 0; };
  // The comparisons decide, not the numbers in the names: has278 turns true at version 281 and
  // has266 at version 271.
  const bool has278 = ver >= 281, has266 = ver >= 271;
  char t[5] = {static_cast<char>(r[0]), static_cast<char>(r[1]), static_cast<char>(r[2]), static_cast<char>(r[3]), 0};
  if (SymbolTableT2().Find(t, -1) >= 0) {
    // Only one byte is stored for this field in these versions. The other byte of the word keeps
    // the zero that ReadStaveInto wrote before it read the body.
    if (!has278) steps[2] = {'B', 20};
  } else if (SymbolTableT2().FindAnyTopByte(t, -1, '^') >= 0) {
    // Below version 281 the file has three words and one unused byte, from 281 to 283 the three
    // words alone, and from 284 on the word at 14 as well.
    steps.resize(3);
    if (!has278) steps.push_back({'S', 0});
    if (ver >= 284) steps.push_back({'W', 14});
  } else if (tag("vrte") || tag("grcn")) {
    if (!has266) steps.pop_back();
  } else if (tag("stem")) {
    if (ver < 273) {
      // Keeps bytes 16 to 21 as they are; the 'O' step then takes three more file bytes, so such a
      // stem has 9 body bytes instead of 12. Its bytes 24 and 27 stay zero.
      steps.resize(6);
      steps.push_back({'O', 0});
    }
  } else if (tag("beam")) {
    if (!has278) steps.resize(3);
  } else if (tag("tupl")) {
    // Removes the words at 20 and 22, which are the steps with index 3 and 4.
    if (!has278) steps.erase(steps.begin() + 3, steps.begin() + 5);
  } else if (tag("not~")) {
    if (ver < 274) {
      steps.resize(6);
      steps.push_back({'N', 0});
    }
  } else if (tag("pedd")) {
    if (ver < 275) steps[1] = {'B', 18};
  } else if (tag("ped^")) {
    // The whole order differs here: the word at 10 comes first and the word at 8 last, with single
    // bytes for 12 and 14 between them.
    if (ver < 275) steps = {{'W', 10}, {'B', 12}, {'B', 14}, {'W', 8}};
  }
  return steps;
}

bool IsCurveRecord(const BYTE* r) {
  return IsTag(r, "tieb") || IsTag(r, "tie-") || IsTag(r, "slur") || IsTag(r, "slu-");
}

// Files before 266 stored only a curve's two ends (at +28); its four points are made again from them. A curve whose
// box top lies at one of its ends bulges downward.
void RebuildOldCurve(BYTE* r) {
  // The ends must be read before anything is written, because the four new points fill bytes 20 to
  // 35 and so overwrite the old ends at 28 to 35.
  const int x1 = RdS(r, 28), y1 = RdS(r, 30), x2 = RdS(r, 32), y2 = RdS(r, 34);
  const int top = RdS(r, rec::kBox + 2);
  const BOOL below = top == y1 || top == y2;
  const int tie = IsTag(r, "tieb") || IsTag(r, "tie-");
  POINT c1{x1, y1}, c2{x2, y2};
  CKVXScore::GetCurveControlPoints(x1, y1, x2, y2, below, &c1, &c2, tie);
  const POINT pts[4] = {{x1, y1}, c1, c2, {x2, y2}};
  for (int k = 0; k < 4; ++k) {
    // A curve that bulges downward is stored from its first end to its second, any other one
    // backwards. In that case the point at 20 is (x2, y2) and the point at 32 is (x1, y1).
    const POINT& p = pts[below ? k : 3 - k];
    WrW(r, 20 + 4 * static_cast<std::size_t>(k), p.x);
    WrW(r, 22 + 4 * static_cast<std::size_t>(k), p.y);
  }
}

void ReadBody(In& in, BYTE* r, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.kind) {
      case 'B':
        r[s.off] = static_cast<BYTE>(in.U8());
        break;
      case 'W':
        WrW(r, s.off, in.U16());
        break;
      case 'L':
        WrD(r, s.off, in.U32());
        break;
      case 'T': {
        const int w = in.U16();
        r[16] = static_cast<BYTE>(w & 0xff);
        r[17] = static_cast<BYTE>(w >> 8);
        break;
      }
      case 'S':  // a byte older files stored here and nobody reads
        in.U8();
        break;
      case 'O': {  // the packed flags byte of an old stem, then its bytes 26 and 25
        // For a flags byte of 0x90, byte 22 gets 0x80 and byte 23 gets 0x40, since 0x10 is shifted
        // up by two bits. The low four bits are dropped.
        const int b = in.U8();
        r[22] = static_cast<BYTE>(b & 0xc0);
        r[23] = static_cast<BYTE>((b & 0x30) << 2);
        r[26] = static_cast<BYTE>(in.U8());
        r[25] = static_cast<BYTE>(in.U8());
        break;
      }
      case 'N':  // an old note has no bytes 15 and 17
        r[15] = 0x55;
        r[17] = 0;
        break;
      case 'G': {
        r[16] = static_cast<BYTE>(in.U8());
        r[17] = static_cast<BYTE>(in.U8());
        in.Str(reinterpret_cast<char*>(r + 18), 4);
        in.Str(reinterpret_cast<char*>(r + 22), 6);
        in.Str(reinterpret_cast<char*>(r + 28), 10);
        r[38] = static_cast<BYTE>(in.U8());
        r[39] = static_cast<BYTE>(in.U8());
        for (int k = 0; k < (r[38] >> 4); ++k) WrW(r, 40 + 2 * static_cast<std::size_t>(k), in.U16());
        break;
      }
      default:
        break;
    }
  }
  // Bytes 14 and 16 are not in the file. This must follow the steps, because byte 15 comes either
  // from the stream or from the 'N' step.
  if (std::memcmp(r, "not~", 4) == 0) {
    r[14] = r[15];
    r[16] = 0;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Shared records.

void WriteFormat(Out& o, const ST_PAGE* f) {
  // Treats the format as twelve consecutive shorts beginning at nSet and stores the last eleven.
  // ReadFormat sets the first one to 1 itself, so a loaded format always counts as set, and the
  // members of ST_PAGE must keep their order and width.
  const SHORT* v = &f->nSet;
  for (int k = 1; k < 12; ++k) o.U16(v[k]);
}
void ReadFormat(In& in, ST_PAGE* f) {
  SHORT* v = &f->nSet;
  v[0] = 1;
  for (int k = 1; k < 12; ++k) v[k] = static_cast<SHORT>(in.U16());
}
void WriteRect(Out& o, const BYTE* p) {
  for (int k = 0; k < 4; ++k) o.U16(RdW(p, 2 * static_cast<std::size_t>(k)));
}
void ReadRect(In& in, BYTE* p) {
  for (int k = 0; k < 4; ++k) WrW(p, 2 * static_cast<std::size_t>(k), in.U16());
}
void WriteList(Out& o, const CStaveList* l) {
  // The limit matches the reader, which refuses a list of more than 36 entries.
  const int n = std::min<int>(l->wCount, 36);
  o.U16(l->nLeftIndent);
  o.U16(l->nRightIndent);
  o.U16(n);
  for (int i = 0; i < n; ++i) {
    const StaveEntry& e = l->entries[i];
    o.U8(e.bPart);
    o.U8(e.bValue);
    o.U8(e.bStaffType);
    o.Raw(e.bVoices, 4);
    o.U16(e.wGap);
    // The flag travels in the top bit of the grouping word: grouping 5 with the flag set is stored
    // as 0x8005, and ReadList takes the two apart again.
    o.U16((e.wGrouping & 0x7fff) | (e.bFlag ? 0x8000 : 0));
  }
}
void ReadList(In& in, CStaveList* l, int ver = kKvxVersion) {
  // The list is built in a local copy and assigned at the end, so the target is unchanged when the
  // data ends early or the count is too large. Entries past the count become zero.
  CStaveList v{};
  v.wSet = 1;
  v.nLeftIndent = static_cast<SHORT>(in.U16());
  v.nRightIndent = static_cast<SHORT>(in.U16());
  const int n = in.U16();
  if (n > 36) throw Corrupt("a staff list holds more than 36 entries");
  v.wCount = static_cast<WORD>(n);
  for (int i = 0; i < n; ++i) {
    StaveEntry& e = v.entries[i];
    e.bPart = static_cast<BYTE>(in.U8());
    e.bValue = static_cast<BYTE>(in.U8());
    e.bStaffType = static_cast<BYTE>(in.U8());
    in.Raw(e.bVoices, 4);
    // Entries of these versions have four more bytes before the gap, which are read only to keep
    // the stream in step.
    if (ver < 273) {
      BYTE skipped[4];
      in.Raw(skipped, 4);
    }
    e.wGap = static_cast<WORD>(in.U16());
    const int g = in.U16();
    e.bFlag = (g & 0x8000) ? 1 : 0;
    e.wGrouping = static_cast<WORD>(g & 0x7fff);
  }
  *l = v;
}

// ---------------------------------------------------------------------------------------------------------------
// Writer.

// The file form of the lyric kinds is not the inverse of the memory form at a stave's last column, so the stave
// is converted for writing and then given back its own bytes, also when the write throws.
class StaveKeeper {
 public:
  // Copies the whole block, header and text pool included, so it must be built before
  // ShiftLyricHyphens touches the stave.
  explicit StaveKeeper(ScoreRoot* s) : m_s(s) {
    const BYTE* st = RowStave(s, 3);
    m_bytes.assign(st, st + RdW(st, stv::kCapacity));
  }
  ~StaveKeeper() {
    BYTE* st = RowStave(m_s, 3);
    if (!st) return;
    const int cap = RdW(st, stv::kCapacity), oldCap = static_cast<int>(m_bytes.size());
    if (cap == oldCap) {
      std::memcpy(st, m_bytes.data(), m_bytes.size());
      return;
    }
    // A rewritten lyric grew the block: the old contents with the pool at the new end.
    const int pool = RdW(m_bytes.data(), stv::kPoolSize);
    // For an old capacity of 1024 with a pool of 100, grown to 2048, the first 924 bytes go back
    // to the front, 1024 zero bytes follow and the pool lands at 1948. The copied header holds the
    // old sizes, so capacity and free bytes are then set again, here with 1024 more free.
    std::memcpy(st, m_bytes.data(), static_cast<std::size_t>(oldCap - pool));
    std::memset(st + oldCap - pool, 0, static_cast<std::size_t>(cap - oldCap));
    std::memcpy(st + cap - pool, m_bytes.data() + oldCap - pool, static_cast<std::size_t>(pool));
    WrW(st, stv::kCapacity, cap);
    WrW(st, stv::kFree, RdW(m_bytes.data(), stv::kFree) + cap - oldCap);
  }
  StaveKeeper(const StaveKeeper&) = delete;
  StaveKeeper& operator=(const StaveKeeper&) = delete;

 private:
  ScoreRoot* m_s;
  std::vector<BYTE> m_bytes;
};

void WriteStave(Out& o, CKVXScore* obj, ScoreRoot* s, ProgressScope& progress) {
  progress.Step();
  StaveKeeper keep(s);
  ShiftLyricHyphens(obj, 3, FALSE);
  // The pointer is taken only after the conversion, because a rewritten lyric can make the block
  // grow and move.
  BYTE* st = RowStave(s, 3);
  o.U8(st[0]);
  o.U8(st[1]);
  WriteRect(o, st + stv::kRect);
  o.U16(RdW(st, 16));
  o.U16(RdW(st, 18));
  o.U16(RdW(st, 20));
  // These sizes describe the stave as converted, so they may exceed those the keeper restores. The
  // reader checks that 44 plus used, free and pool bytes equals the capacity.
  for (std::size_t f : {stv::kCapacity, stv::kFree, stv::kUsed, stv::kLastRecord}) o.U16(RdW(st, f));
  o.U16(RdW(st, stv::kPoolSize));
  const int used = RdW(st, stv::kUsed);
  for (int off = 0; off < used;) {
    const BYTE* r = st + stv::kRecords + off;
    const int size = r[rec::kSize];
    // A record of size 0 would never advance the offset, so it ends the walk.
    if (size == 0) break;
    o.Raw(r, 4);
    o.U8(size);
    // The mark bit is left out of the file, so a record comes back unmarked.
    o.U8(r[rec::kFlags] & ~rec::kMarked);
    o.U16(RdW(r, rec::kHalfWidth));
    const bool box = RecordHasBox(r);
    if (box) WriteRect(o, r + rec::kBox);
    const std::vector<Step> steps = Body(r);
    if (Listed(steps)) {
      WriteBody(o, r, steps);
    } else {
      // The raw part starts after what was already written: at 16 when the record has a box, at 8
      // when it has none. It keeps the memory byte order instead of the file's big-endian words.
      const int from = box ? 16 : 8;
      o.Raw(r + from, static_cast<std::size_t>(std::max(size - from, 0)));
      // The reader takes the record types the body writer does not list back raw: only a tag no type has is
      // worth the warning.
      if (GetRecordType(r) < 0) {
        CString msg;
        AfxFormatString1(msg, 33, std::string(reinterpret_cast<const char*>(r), 4).c_str());
        AfxMessageBox(msg.c_str(), MB_OK | MB_ICONWARNING);
      }
    }
    off += size;
  }
  const int cap = RdW(st, stv::kCapacity), pool = RdW(st, stv::kPoolSize);
  o.Raw(st + cap - pool, static_cast<std::size_t>(pool));
}

}  // namespace

// Returns the dialog set before, so that a caller can put it back afterwards; null switches
// progress off.
CKVXProgress* SetKVXProgress(CKVXProgress* progress) {
  CKVXProgress* old = g_pProgress;
  g_pProgress = progress;
  return old;
}

namespace {

// An empty result means failure, as even the smallest score produces a header. The walk below
// moves the cursor of row 3, which is put back to the start once all is written.
std::vector<BYTE> SaveBytes(CKVXScore* obj, ProgressScope& progress) {
  ScoreRoot* s = obj ? obj->Current() : nullptr;
  if (!s || LOWORD(obj->ReleaseToLevel(3, LEVEL_SCORE)) != LEVEL_SCORE) return {};
  // One unit per stave, matching the single Step that each WriteStave makes.
  progress.Range(CStaveWalker(obj, 3).CountScoreStaves());
  Out o;
  o.Raw("KVX ", 4);
  o.U16(kKvxVersion);
  o.U16(obj->m_styles.GetSize());
  // Styles are stored as the bytes of the structure in memory, so a change to the layout of
  // TEXTSTYLE changes the file format.
  for (int i = 0; i < obj->m_styles.GetSize(); ++i) o.Raw(&obj->m_styles[i], sizeof(TEXTSTYLE));
  const CStaffTypeTable* types = GetStaffTypeTable(s);
  o.U16(std::min<int>(types->wCount, 16));
  for (int i = 0; i < std::min<int>(types->wCount, 16); ++i) {
    o.U16(types->types[i].nLines);
    o.U16(types->types[i].nHeight);
  }
  const CInstrumentList* il = GetInstrumentList(s);
  const int ni = std::min<int>(il->wCount, 256);
  o.U16(ni);
  o.U16(il->wExtra[0]);
  for (int i = 0; i < ni; ++i) {
    const InstrumentEntry& e = il->entries[i];
    o.U16((e.wIndex & 0x7fff) | (e.flags[0] ? 0x8000 : 0));
    o.Str(e.szName, 26);
    o.Str(e.szAbbrev, 12);
    o.U16(e.wProgram);
    o.U16(e.nTranspose);
    o.U32(e.GetColour());
  }
  WriteFormat(o, reinterpret_cast<const ST_PAGE*>(s->raw + root::kPageFormat));
  o.U16(RdW(s->raw, root::kScorePartCount));
  o.Str(reinterpret_cast<const char*>(s->raw + root::kTitle), 48);
  o.Str(reinterpret_cast<const char*>(s->raw + root::kComposer), 48);
  o.U16(RdW(s->raw, root::kMeasureOffset));
  o.U16(RdW(s->raw, root::kTempo));
  o.U16(RdW(s->raw, root::kTempoBase));
  const int tempoSize = RdW(s->raw, root::kTempoDataSize);
  const HGLOBAL tempo = RdD(s->raw, root::kTempoDataHandle);
  if (tempoSize > 0 && tempo) {
    ScopedBlock b(tempo);
    if (!b.get()) return {};
    o.U16(tempoSize);
    o.Raw(b.get(),
          static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(tempoSize), GlobalSize(tempo))));
  } else {
    o.U16(0);
  }
  o.U8(s->raw[root::kWalkPort]);
  o.U8(s->raw[root::kWalkChannel]);
  o.U16(RdW(s->raw, root::kWalkStep));
  o.U8(s->raw[root::kSoloPort]);
  o.U8(s->raw[root::kSoloChannel]);
  o.Raw(s->raw + root::kPortUsage, 512);
  o.Raw(s->raw + root::kPortString, 33);
  // Each level is walked with SELECT_NEXT until the selection no longer returns that level. The
  // number of children is written before the children themselves and is all the reader has to go
  // by, so the stored counts must agree with what these loops visit.
  while (LOWORD(SelectScorePart(s, 3, SELECT_NEXT)) == LEVEL_SCOREPART) {
    BYTE* sp = RowScorePart(s, 3);
    o.Raw(sp + spb::kFlags, 4);
    WriteFormat(o, reinterpret_cast<const ST_PAGE*>(sp + spb::kPageFormat));
    const CStaveList* parts = reinterpret_cast<const CStaveList*>(sp + spb::kPartList);
    WriteList(o, parts);
    const PartDef* defs = GetPartDefs(sp);
    for (int p = 0; p < std::min<int>(parts->wCount, 36); ++p) {
      o.U16(defs[p].nInstrument);
      o.Str(defs[p].szName, 128);
      o.Str(defs[p].szAbbrev, 16);
    }
    o.Raw(sp + spb::kVoices, 1440);
    o.U16(RdW(sp, spb::kTitleY));
    o.U8(sp[spb::kByte]);
    // The top bit is not saved. The reader skips this byte and sets its own value.
    o.U8(sp[spb::kVoiceLimit] & 0x7f);
    o.Str(reinterpret_cast<const char*>(sp + spb::kTitle), 128);
    o.Str(reinterpret_cast<const char*>(sp + spb::kName), 16);
    o.U16(RdW(sp, spb::kPageCount));
    while (LOWORD(SelectPage(s, 3, SELECT_NEXT)) == LEVEL_PAGE) {
      BYTE* pg = RowPage(s, 3);
      o.Raw(pg, 2);
      WriteFormat(o, reinterpret_cast<const ST_PAGE*>(pg + pgb::kPageFormat));
      o.Str(reinterpret_cast<const char*>(pg + pgb::kImagePath), 256);
      o.U16(RdW(pg, pgb::kImageNumber));
      o.U16(RdW(pg, pgb::kSystemCount));
      while (LOWORD(SelectSystem(s, 3, SELECT_NEXT)) == LEVEL_SYSTEM) {
        BYTE* sy = RowSystem(s, 3);
        o.Raw(sy, 2);
        WriteList(o, reinterpret_cast<const CStaveList*>(sy + syb::kStaveList));
        WriteRect(o, sy + syb::kRect);
        o.U16(RdW(sy, syb::kStaveCount));
        while (LOWORD(SelectStave(s, 3, SELECT_NEXT)) == LEVEL_STAVE) WriteStave(o, obj, s, progress);
      }
    }
  }
  StartCursor(s, 3);
  return o.m_b;
}

}  // namespace

std::vector<BYTE> SaveKvxBytes(CKVXScore* obj) {
  ProgressScope progress(260);
  try {
    return SaveBytes(obj, progress);
  } catch (const Cancelled&) {
    // The cancel comes before a stave's lyrics are put into the file form, so every stave is as it was.
    if (obj && obj->Current()) StartCursor(obj->Current(), 3);
    return {};
  }
}

BOOL SaveKvx(CKVXScore* obj, const char* path) {
  // The complete file is built in memory before the target is opened, so a cancelled or failed
  // conversion does not touch the file on disk.
  std::vector<BYTE> bytes = SaveKvxBytes(obj);
  if (bytes.empty() || !path) return FALSE;
  CKVXFile file(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
  file.AllocBuffer(32768);
  // In buffer-sized pieces, as the records would go.
  constexpr std::size_t kPiece = 32768;
  // A piece of 32768 bytes equals the buffer's capacity and goes straight to the file; a shorter
  // last piece waits in the buffer until Close. For 70000 bytes that makes two direct writes and
  // 4464 buffered bytes.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece)
    file.Write(bytes.data() + at, static_cast<UINT>(std::min(kPiece, bytes.size() - at)));
  file.Close();
  return TRUE;
}

// ---------------------------------------------------------------------------------------------------------------
// The buffered file.

CKVXFile::CKVXFile(const char* path, UINT flags) : m_strPath(path ? path : "") {
  // The other methods test only the sign: positive for writing, negative for reading. Writing goes
  // through a CSafeSaveFile, which needs the Commit in Close before the new content counts.
  m_nMode = (flags & (CFile::modeWrite | CFile::modeReadWrite)) ? 1 : -1;
  if (m_nMode > 0) {
    auto file = std::make_unique<CSafeSaveFile>();
    CFileException error;
    if (!file->Open(path, flags, &error)) throw CFileException(error.m_cause, error.m_lOsError, path);
    m_file = std::move(file);
  } else {
    m_file = std::make_unique<CFile>(path, flags);
  }
}

CKVXFile::~CKVXFile() {
  // A file that was not closed after a complete write is dropped; the target stays as it was.
  delete[] m_pBuffer;
  if (m_file) m_file->Abort();
}

void CKVXFile::LoadWhole() {
  const long long n = m_file->SeekToEnd();
  m_file->SeekToBegin();
  FreeBuffer();
  // An empty file leaves no buffer, so later reads go to the file itself. The length kept at the
  // end is what Read delivered, which can be less than the size asked for.
  if (n <= 0) return;
  if (n > 0x7fffffff) throw CFileException(CFileException::genericException, -1, m_strPath.c_str());
  m_pBuffer = new BYTE[static_cast<std::size_t>(n)];
  m_nCapacity = static_cast<UINT>(n);
  m_nLength = m_file->Read(m_pBuffer, m_nCapacity);
  m_nPos = 0;
  if (m_nLength == 0) FreeBuffer();
}

void CKVXFile::AllocBuffer(UINT n) {
  FreeBuffer();
  m_pBuffer = new BYTE[n];
  m_nCapacity = n;
  m_nPos = m_nLength = 0;
}

void CKVXFile::FreeBuffer() {
  if (!m_pBuffer) return;
  // Pending output has to reach the file before the buffer is deleted. In reading mode the flush
  // merely forgets the buffered content.
  FlushBuffer();
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_nCapacity = m_nLength = m_nPos = 0;
}

void CKVXFile::FlushBuffer() {
  if (!m_pBuffer) return;
  if (m_nMode > 0) {
    if (m_nPos) m_file->Write(m_pBuffer, m_nPos);
    m_nPos = 0;
  } else {
    m_nPos = m_nLength = 0;
  }
}

UINT CKVXFile::Read(void* data, UINT n) {
  if (!m_pBuffer) return m_file->Read(data, n);
  // Reading from the buffer never refills it from the file: at its end the count comes back short,
  // and then 0.
  const UINT take = std::min(n, m_nLength - m_nPos);
  std::memcpy(data, m_pBuffer + m_nPos, take);
  m_nPos += take;
  return take;
}

void CKVXFile::Write(const void* data, UINT n) {
  if (!m_pBuffer) {
    m_file->Write(data, n);
    return;
  }
  // The comparison is strict, so a block that would fill the buffer exactly causes a flush first:
  // with 32000 of 32768 bytes used, 768 more are written to an emptied buffer. Flushing before a
  // direct write also keeps the bytes in order.
  if (m_nPos + n < m_nCapacity) {
    std::memcpy(m_pBuffer + m_nPos, data, n);
    m_nPos += n;
    return;
  }
  FlushBuffer();
  if (n >= m_nCapacity) {
    m_file->Write(data, n);
  } else {
    std::memcpy(m_pBuffer, data, n);
    m_nPos = n;
  }
}

long long CKVXFile::Seek(long long offset, UINT from) {
  if (m_pBuffer && m_nMode < 0) {
    // With buffered input the seek moves only within the buffer, and the target is clamped: an
    // offset of -10 from the beginning gives 0, one past the end gives m_nLength.
    long long at = from == CFile::begin ? offset : from == CFile::current ? m_nPos + offset : m_nLength + offset;
    at = std::clamp<long long>(at, 0, m_nLength);
    m_nPos = static_cast<UINT>(at);
    return at;
  }
  // Waiting output belongs to the old position, so it is written before the file pointer moves.
  FlushBuffer();
  return m_file->Seek(offset, from);
}

long long CKVXFile::GetPosition() const {
  // While writing, the file's own position lags behind by the bytes still in the buffer, so they
  // are added.
  if (m_pBuffer) return m_nMode < 0 ? m_nPos : m_file->GetPosition() + m_nPos;
  return m_file->GetPosition();
}

long long CKVXFile::GetLength() const { return m_file->GetLength() + (m_pBuffer && m_nMode > 0 ? m_nPos : 0); }

void CKVXFile::Close() {
  // The buffer is emptied first, so that Commit covers the last bytes too. The reset afterwards
  // leaves the destructor nothing to abort, and no other file call may follow on this object.
  FreeBuffer();
  if (m_nMode > 0)
    static_cast<CSafeSaveFile*>(m_file.get())->Commit();
  else
    m_file->Close();
  m_file.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Reader.

namespace {

// Allocates the block of the child at the index of level i (0 score part .. 3 stave), stores it in its parent as
// the last child and selects it in row 3.
void OpenChild(ScoreRoot* s, int i, int index) {
  struct Level {
    HGLOBAL (*alloc)();
    DWORD (*select)(ScoreRoot*, int, int);
    const char* noMemory;
    const char* noSelect;
  };
  static const Level kLevels[4] = {
      {AllocScorePartBlock, SelectScorePart, "no memory for a score part", "a score part cannot be selected"},
      {AllocPageBlock, SelectPage, "no memory for a page", "a page cannot be selected"},
      {AllocSystemBlock, SelectSystem, "no memory for a system", "a system cannot be selected"},
      {AllocStaveStream, SelectStave, "no memory for a stave", "a stave cannot be selected"}};
  const Level& l = kLevels[i];
  const HGLOBAL h = l.alloc();
  if (!h) throw Corrupt(l.noMemory);
  // The handle and the new count are stored before the selection because the child is selected by
  // its index in the parent. Children must be opened in order from 0, as the count becomes index +
  // 1; after a failure the parent thus counts only children that have a block.
  BYTE* parent = ParentBlock(s, 3, i);
  const ChildArray ca = Children(i);
  WrD(parent, ca.handlesOff + 4 * static_cast<std::size_t>(index), h);
  WrW(parent, ca.countOff, index + 1);
  if (l.select(s, 3, index) == 0) throw Corrupt(l.noSelect);
}

void ReadStaveInto(In& in, CKVXScore* obj, ScoreRoot* s, int ver, ProgressScope& progress) {
  BYTE* st = RowStave(s, 3);
  // The header is collected apart from the block, because the block may have to be reallocated
  // once the capacity is known. Fields that an older version lacks, such as the word at 16 before
  // version 281, stay zero.
  BYTE head[44] = {};
  head[0] = static_cast<BYTE>(in.U8());
  head[1] = static_cast<BYTE>(in.U8());
  ReadRect(in, head + stv::kRect);
  if (ver >= 281) WrW(head, 16, in.U16());
  WrW(head, 18, in.U16());
  WrW(head, 20, in.U16());
  const int cap = in.U16(), storedFree = in.U16(), used = in.U16(), last = in.U16();
  // Only versions 271 and 272 have this counted run of bytes, which is skipped.
  if (ver >= 271 && ver <= 272) {
    const int n = in.U16();
    std::vector<BYTE> skipped(static_cast<std::size_t>(n));
    in.Raw(skipped.data(), skipped.size());
  }
  const bool hasPool = ver >= 271;
  const int storedPool = hasPool ? in.U16() : 0;
  // A stave with 36 used, 940 free and 4 pool bytes adds up with the 44 header bytes to a capacity
  // of 1024. Everything below relies on these sums when it places records and the pool, so they
  // are tested before the block is changed.
  if (cap < 1024 || cap > static_cast<int>(stv::kMaxCapacity) || 44 + used + storedFree + storedPool != cap ||
      (hasPool && storedPool < 4) || used < 36 || last < 18 || last >= used)
    throw Corrupt("a stave's sizes do not add up");
  // A file without pools gets an empty one, taken from the free bytes.
  const int pool = hasPool ? storedPool : 4;
  // Taking the 4 bytes from the free ones keeps the sum intact: 944 free and no pool become 940
  // free and a pool of 4.
  const int freeB = hasPool ? storedFree : storedFree - 4;
  if (freeB < 0) throw Corrupt("a stave has no room for its text pool");
  if (cap > 1024) {
    // Handle and index are fetched while the stave is still selected. It is then released for the
    // reallocation and selected again by its index, after which the old pointer must not be used,
    // so st is read anew.
    const HGLOBAL old = Handle(s, 3, 3);
    const int idx = Index(s, 3, 3);
    ReleaseStave(s, 3);
    if (!GlobalReAlloc(old, static_cast<std::size_t>(cap), GHND)) throw Corrupt("no memory for a stave");
    if (!SelectStave(s, 3, idx)) throw Corrupt("a stave cannot be selected");
    st = RowStave(s, 3);
  }
  std::memcpy(st, head, 22);
  WrW(st, stv::kCapacity, cap);
  WrW(st, stv::kFree, freeB);
  WrW(st, stv::kUsed, used);
  WrW(st, stv::kLastRecord, last);
  WrW(st, stv::kPoolSize, pool);
  if (!hasPool) std::memset(st + cap - 4, 0, 4);  // an empty pool
  // Moves the stave's counters when a record takes `d` more bytes in memory than the file said.
  auto moveCounters = [&](int d, bool keepLast) {
    WrW(st, stv::kFree, RdW(st, stv::kFree) - d);
    WrW(st, stv::kUsed, RdW(st, stv::kUsed) + d);
    if (!keepLast) WrW(st, stv::kLastRecord, RdW(st, stv::kLastRecord) + d);
  };
  // The bound is read on each turn because records can change size or be dropped. The offset
  // advances only past records that are kept.
  for (int off = 0; off < RdW(st, stv::kUsed);) {
    // Only an older file's records can take more room than the file said; a current file is read at its sizes
    // so that it is saved again byte for byte.
    if (ver < kKvxVersion && RdW(st, stv::kFree) < 128) {
      GrowStaveStream(s, 3);
      st = RowStave(s, 3);
      if (RdW(st, stv::kFree) < 128) {
        // The rest of this stave cannot be read in step; the load fails at the next check.
        AfxMessageBox(121, MB_OK | MB_ICONWARNING);
        throw Corrupt("a stave of an old file cannot hold its records", true);
      }
    }
    BYTE* r = st + stv::kRecords + off;
    BYTE tag[4];
    in.Raw(tag, 4);
    // Renamed before the type is looked up, so that the type, the box test and the body steps all
    // see the current tag.
    if (ver < 275 && std::memcmp(tag, "ped~", 4) == 0) std::memcpy(tag, "ped^", 4);
    int size, flags, halfWidth;
    // From version 285 the header has a size byte, a flags byte and a word for the half width.
    // Before that it has just two bytes, and only the low seven bits of the first are the size.
    if (ver >= 285) {
      size = in.U8();
      flags = in.U8();
      halfWidth = in.U16();
    } else {
      size = in.U8() & 0x7f;
      flags = 0;
      halfWidth = in.U8();
    }
    const int type = GetRecordType(tag);
    const int typeSize = type >= 0 ? g_aRecordTypes[type].bSize : size;
    // The current writer never stores another size; an older file's record is read at its type's size.
    if (ver >= kKvxVersion && type >= 0 && size != typeSize)
      throw Corrupt("a record of the file does not have its type's size");
    if (off + size > RdW(st, stv::kUsed)) throw Corrupt("a record of the file does not fit its stave");
    // The next step clears 16 bytes whatever the record's size, so that many must fit before the
    // text pool.
    if (off + 16 > RdW(st, stv::kUsed) + RdW(st, stv::kFree))
      throw Corrupt("a record of the file does not fit its stave");
    // The place may still hold bytes of a dropped record. Tag, flags and half width are then
    // written into the block at once, because RecordHasBox and BodyForVersion look at the record
    // itself.
    std::memset(r, 0, 16);
    std::memcpy(r, tag, 4);
    r[rec::kFlags] = static_cast<BYTE>(flags);
    WrW(r, rec::kHalfWidth, halfWidth);
    const bool box = RecordHasBox(r);
    const int from = box ? 16 : 8;
    const std::vector<Step> steps = type >= 0 ? BodyForVersion(r, ver) : std::vector<Step>{{'?', 0}};
    // Record types the body writer does not list (arpeggios, sforzando lines) are stored raw in memory order and
    // read back the same way, so that they survive a save.
    const bool raw = type >= 0 && !Listed(steps);
    // Given how raw is set, this branch is entered only for a tag without a record type. Its box
    // and remaining bytes are read before the question is asked, so the stream already stands at
    // the next record if the user goes on.
    if (!raw && (type < 0 || !Listed(steps))) {
      if (size < from) throw Corrupt("an unknown record is shorter than its header");
      if (box) ReadRect(in, r + rec::kBox);
      std::vector<BYTE> rest(static_cast<std::size_t>(size - from));
      in.Raw(rest.data(), rest.size());
      CString msg;
      AfxFormatString1(msg, 32, std::string(reinterpret_cast<const char*>(tag), 4).c_str());
      if (AfxMessageBox(msg.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
        throw Corrupt("stopped at an unknown record", true);
      // The record is dropped: the records after it will be read into its place.
      std::memset(r, 0, static_cast<std::size_t>(from));
      moveCounters(-size, false);
      continue;
    }
    // An older record can be longer in memory than in the file, so the type's full size is tested
    // against the start of the pool before it is cleared and filled.
    if (off + typeSize > RdW(st, stv::kCapacity) - pool - static_cast<int>(stv::kRecords))
      throw Corrupt("a record of the file does not fit its stave");
    std::memset(r + 16, 0, static_cast<std::size_t>(std::max(typeSize - 16, 0)));
    r[rec::kSize] = static_cast<BYTE>(typeSize);
    if (typeSize != size) moveCounters(typeSize - size, IsTag(r, "send"));
    if (box) ReadRect(in, r + rec::kBox);
    if (raw) {
      if (size < from) throw Corrupt("a record is shorter than its header");
      std::vector<BYTE> rest(static_cast<std::size_t>(size - from));
      in.Raw(rest.data(), rest.size());
      // An older record longer than its type loses the surplus, and a shorter one keeps zeros in
      // the part the file did not have.
      if (!rest.empty())
        std::memcpy(r + from, rest.data(),
                    std::min<std::size_t>(rest.size(), static_cast<std::size_t>(typeSize - from)));
    } else {
      ReadBody(in, r, steps);
    }
    if (!hasPool && IsTag(r, "text")) {
      // Its string id names nothing in a file without pools.
      std::memset(r, 0, static_cast<std::size_t>(typeSize));
      // Uses the type's size and not the file's, because the counters were already moved to it
      // above.
      moveCounters(-typeSize, false);
      continue;
    }
    if (IsTag(r, "stem")) StaveCountStemVoice(st, off, r[19]);
    // During loading m_nNextGroupId holds the highest id met so far; LoadKvxBytes adds one at the
    // end. With ids 3 and 7 in the file, the next new group gets 8, so it cannot join a loaded
    // one.
    for (const char* g : {"beam", "tupl", "tril", "rept", "dyna", "tieb", "tie-", "slur", "slu-"})
      if (IsTag(r, g) && RdW(r, 16) >= obj->m_nNextGroupId) obj->m_nNextGroupId = RdW(r, 16);
    if (ver < 266 && IsCurveRecord(r)) RebuildOldCurve(r);
    off += typeSize;
  }
  // The sizes tested at the start have changed if records grew or were dropped, so they are tested
  // again.
  if (RdW(st, stv::kUsed) < 36 || RdW(st, stv::kLastRecord) >= RdW(st, stv::kUsed))
    throw Corrupt("a stave's records do not add up");
  // The stave may have grown while its records were read, so the pool's place is worked out from
  // the present capacity.
  const int capNow = RdW(st, stv::kCapacity);
  if (hasPool) in.Raw(st + capNow - pool, static_cast<std::size_t>(pool));
  std::string why;
  if (!CheckStaveStream(st, &why)) throw Corrupt("a stave is inconsistent: " + why);
  // The lyrics are converted only after the stream has passed its check, since this walks the
  // records by their sizes and looks up their strings.
  ShiftLyricHyphens(obj, 3, TRUE);
  ScoreLayout().RelinkLyrics(s, 3);
  // The position is given in thousandths of the input: 1250 of 5000 bytes gives 250. It comes
  // last, so a cancel falls between two complete staves.
  progress.Pos(static_cast<int>(1000 * in.Pos() / std::max<std::size_t>(in.Size(), 1)));
}

void Check(bool ok, const char* what) {
  if (!ok) throw Corrupt(what);
}

}  // namespace

BOOL LoadKvxBytes(CKVXScore* obj, const std::vector<BYTE>& bytes, std::string* why) {
  if (!obj || !obj->m_pWorkspace) return FALSE;
  In in(bytes.data(), bytes.size());
  ProgressScope progress(257);
  try {
    char magic[4];
    in.Raw(magic, 4);
    if (std::memcmp(magic, "KVX ", 4) != 0 && std::memcmp(magic, "KVMX", 4) != 0) {
      AfxMessageBox(34, MB_OK | MB_ICONERROR);
      if (why) *why = "not a score file";
      return FALSE;
    }
    obj->m_nFileVersion = static_cast<WORD>(in.U16());
    if (!obj->CheckVersion()) {
      if (why) *why = "file version";
      return FALSE;
    }
    const int ver = obj->m_nFileVersion;
    // A workspace that already holds a score would lose it.
    if (GetCurrentScoreRoot(obj->m_pWorkspace)) {
      if (why) *why = "the workspace already holds a score";
      return FALSE;
    }
    // The root is made only after the signature, the version and the empty workspace have been
    // checked, so a file refused for one of these leaves no new score behind.
    ScoreRoot* s = NewScoreRoot(obj->m_pWorkspace);
    Check(s != nullptr, "no memory for the score");
    obj->SetScoreRoot(s);
    // Files before styles were stored keep the default styles of a new score.
    const int styles = ver >= 271 ? in.U16() : -1;
    if (styles >= 0) obj->m_styles.SetSize(0);
    for (int i = 0; i < styles; ++i) {
      TEXTSTYLE t;
      in.Raw(&t, sizeof t);
      // The structure is read as raw bytes, so both names are terminated here rather than relying
      // on the file.
      t.szName[63] = 0;
      t.lf.lfFaceName[31] = 0;
      obj->m_styles.Add(t);
    }
    CStaffTypeTable* types = GetStaffTypeTable(s);
    const int nt = in.U16();
    // The count is tested before the loop because the entries go straight into a table of fixed
    // size; the instrument count is treated the same way.
    Check(nt <= 16, "more than 16 staff types");
    types->wCount = static_cast<WORD>(nt);
    for (int i = 0; i < nt; ++i) {
      types->types[i].nLines = static_cast<SHORT>(in.U16());
      types->types[i].nHeight = static_cast<SHORT>(in.U16());
    }
    CInstrumentList* il = GetInstrumentList(s);
    const int ni = in.U16();
    Check(ni <= 256, "more than 256 instruments");
    il->wCount = static_cast<WORD>(ni);
    il->wExtra[0] = static_cast<WORD>(in.U16());
    for (int i = 0; i < ni; ++i) {
      InstrumentEntry& e = il->entries[i];
      const int w = in.U16();
      e.wIndex = static_cast<WORD>(w & 0x7fff);
      e.flags[0] = (w & 0x8000) ? 1 : 0;
      in.Str(e.szName, 26);
      in.Str(e.szAbbrev, 12);
      e.wProgram = static_cast<WORD>(in.U16());
      // Before version 276 two more words stand between the program and the transposition; they
      // are read and dropped.
      if (ver < 276) {
        in.U16();
        in.U16();
      }
      e.nTranspose = static_cast<SHORT>(in.U16());
      e.SetColour(in.U32());
    }
    ReadFormat(in, reinterpret_cast<ST_PAGE*>(s->raw + root::kPageFormat));
    // This list is not used, but it has to be read in full because its length depends on its own
    // count.
    if (ver < 276) {
      CStaveList discarded;
      ReadList(in, &discarded, ver);
    }
    // The count is kept only in this variable; the one in the root is built up by OpenChild as
    // each part is added.
    const int parts = in.U16();
    if (parts < 1 || parts > kMaxScoreParts) {
      AfxMessageBox(162, MB_OK | MB_ICONERROR);
      if (why) *why = "score part count";
      return FALSE;
    }
    in.Str(reinterpret_cast<char*>(s->raw + root::kTitle), 48);
    in.Str(reinterpret_cast<char*>(s->raw + root::kComposer), 48);
    WrW(s->raw, root::kMeasureOffset, ver >= 286 ? in.U16() : 0);
    WrW(s->raw, root::kTempo, in.U16());
    WrW(s->raw, root::kTempoBase, ver >= 265 ? in.U16() : 4);
    const int tempoSize = ver >= 271 ? in.U16() : 0;
    if (tempoSize > 0) {
      const HGLOBAL h = GlobalAlloc(GHND, static_cast<std::size_t>(tempoSize));
      Check(h != 0, "no memory for the tempo data");
      BYTE* p = static_cast<BYTE*>(GlobalLock(h));
      // Size and handle go into the root before the data is read, so the root already holds the
      // block if the stream ends early.
      WrW(s->raw, root::kTempoDataSize, tempoSize);
      WrD(s->raw, root::kTempoDataHandle, h);
      WrD(s->raw, root::kTempoDataPointer, h);
      in.Raw(p, static_cast<std::size_t>(tempoSize));
    }
    if (ver >= 276) {
      s->raw[root::kWalkPort] = static_cast<BYTE>(in.U8());
      s->raw[root::kWalkChannel] = static_cast<BYTE>(in.U8());
      WrW(s->raw, root::kWalkStep, in.U16());
      s->raw[root::kSoloPort] = static_cast<BYTE>(in.U8());
      s->raw[root::kSoloChannel] = static_cast<BYTE>(in.U8());
      in.Raw(s->raw + root::kPortUsage, 512);
    }
    if (ver >= 287) {
      in.Raw(s->raw + root::kPortString, 33);
      s->raw[root::kPortString + 32] = 0;
    }
    StartCursor(s, 3);
    for (int a = 0; a < parts; ++a) {
      OpenChild(s, 0, a);
      BYTE* sp = RowScorePart(s, 3);
      in.Raw(sp + spb::kFlags, 4);
      ReadFormat(in, reinterpret_cast<ST_PAGE*>(sp + spb::kPageFormat));
      if (ver < 276) {
        CStaveList discarded;
        ReadList(in, &discarded, ver);
      }
      CStaveList* list = reinterpret_cast<CStaveList*>(sp + spb::kPartList);
      ReadList(in, list, ver);
      PartDef* defs = GetPartDefs(sp);
      for (int p = 0; p < list->wCount; ++p) {
        // Parts of older files name no instrument; 0xffff becomes -1 in the signed field.
        defs[p].nInstrument = static_cast<SHORT>(ver >= 276 ? in.U16() : 0xffff);
        in.Str(defs[p].szName, 128);
        in.Str(defs[p].szAbbrev, 16);
      }
      if (ver >= 276) in.Raw(sp + spb::kVoices, 1440);
      if (ver >= 282) {
        WrW(sp, spb::kTitleY, in.U16());
        sp[spb::kByte] = static_cast<BYTE>(in.U8());
      }
      if (ver >= 283) in.U8();
      sp[spb::kVoiceLimit] = 4;  // no limit in a loaded score
      in.Str(reinterpret_cast<char*>(sp + spb::kTitle), 128);
      in.Str(reinterpret_cast<char*>(sp + spb::kName), 16);
      const int pages = in.U16();
      Check(pages <= kMaxPages, "more than 64 pages");
      for (int b = 0; b < pages; ++b) {
        OpenChild(s, 1, b);
        BYTE* pg = RowPage(s, 3);
        in.Raw(pg, 2);
        ReadFormat(in, reinterpret_cast<ST_PAGE*>(pg + pgb::kPageFormat));
        in.Str(reinterpret_cast<char*>(pg + pgb::kImagePath), 256);
        WrW(pg, pgb::kImageNumber, in.U16());
        const int systems = in.U16();
        Check(systems <= kMaxSystems, "more than 36 systems");
        for (int c = 0; c < systems; ++c) {
          OpenChild(s, 2, c);
          BYTE* sy = RowSystem(s, 3);
          in.Raw(sy, 2);
          ReadList(in, reinterpret_cast<CStaveList*>(sy + syb::kStaveList), ver);
          ReadRect(in, sy + syb::kRect);
          const int staves = in.U16();
          Check(staves <= kMaxStaves, "more than 36 staves");
          for (int d = 0; d < staves; ++d) {
            OpenChild(s, 3, d);
            ReadStaveInto(in, obj, s, ver, progress);
          }
          // Done per system, once all of its staves are loaded, because the count concerns notes
          // that involve more than one stave.
          RecountCrossStaffNotes(s, 3);
        }
      }
    }
    // Bytes left over are treated as damage: they show that some count or size was not what the
    // reader took it for.
    Check(in.Pos() == bytes.size(), "bytes after the last stave");
    StartCursor(s, 3);
    // Files before version 276 hold neither voice tables nor port and channel settings, so both
    // are made here from the loaded score; later but still older versions only get their voices
    // reset.
    if (ver < kKvxVersion) ResetAllPartVoices(s);
    if (ver < 276) AssignFreePortChannels(s);
    StartCursor(s, 3);
    obj->RebuildTempoBuffer();
    obj->m_nNextGroupId++;
    return TRUE;
  } catch (const Cancelled&) {
    // The score root built so far stays in the object after a failure. The cursors of all rows go
    // back to the start so that none is left on a child that was only partly read.
    if (ScoreRoot* s = obj->m_pScore)
      for (int row = 0; row < kCursorRows; ++row) StartCursor(s, row);
    if (why) *why = "cancelled";
    return FALSE;
  } catch (const Corrupt& e) {
    if (ScoreRoot* s = obj->m_pScore)
      for (int row = 0; row < kCursorRows; ++row) StartCursor(s, row);
    if (!e.m_bReported) AfxMessageBox(162, MB_OK | MB_ICONERROR);
    if (why) *why = e.what();
    return FALSE;
  }
}

BOOL LoadKvx(CKVXScore* obj, const char* path, std::string* why) {
  CKVXFile file(path, CFile::modeRead | CFile::shareDenyWrite);
  file.LoadWhole();
  // The content is copied and the file closed before the parsing begins, so the file is not held
  // open while the reader shows messages. Errors in opening or reading leave as CFileException and
  // do not reach why.
  std::vector<BYTE> bytes(file.m_pBuffer, file.m_pBuffer + file.m_nLength);
  file.Close();
  return LoadKvxBytes(obj, bytes, why);
}

// ---------------------------------------------------------------------------------------------------------------

void ShiftLyricHyphens(CKVXScore* obj, int row, BOOL bToMemory) {
  // In memory a low half-byte of 0xE means a hyphen after the syllable, in the file a hyphen
  // before it, and 0xD means none. For "A-men" the memory kinds are E, D and the file kinds D, E.
  // The high half-byte is kept: 0x1D becomes 0x1E.
  ScoreRoot* s = obj ? obj->Current() : nullptr;
  BYTE* st = s ? RowStave(s, row) : nullptr;
  if (!st) return;
  // Columns are kept as offsets, not pointers, because rewriting a lyric can move the block; st is
  // not used after this loop.
  std::vector<int> columns;
  for (int off = 0; off <= RdW(st, stv::kLastRecord) && st[stv::kRecords + off + rec::kSize];
       off += st[stv::kRecords + off + rec::kSize])
    if (IsTag(st + stv::kRecords + off, "vrte")) columns.push_back(off);
  // Gives the kinds of up to four lines, with 0 for lines the lyric does not have, and returns an
  // empty text when the column has no lyric.
  auto kinds = [&](int column, std::vector<BYTE>& out) -> std::string {
    CChordColumnRef c(obj, row, column);
    const char* lyric = c.GetLyric();
    out.assign(4, 0);
    if (!lyric) return std::string();
    CMultiLineText t(lyric);
    for (int i = 0; i < 4 && i < t.GetLineCount(); ++i) t.GetLineKind(out[static_cast<std::size_t>(i)], i);
    return lyric;
  };
  auto setKind = [&](int column, int line, BYTE kind) {
    CChordColumnRef c(obj, row, column);
    const char* lyric = c.GetLyric();
    if (!lyric) return;
    CMultiLineText t(lyric);
    BYTE old;
    t.GetLineKind(old, line);
    if (old == kind) return;
    t.SetLineKind(line, &kind);
    // Text of equal length is overwritten where it lies, which cannot change the size of the
    // stave. Only a different length needs a new string, which may make the block grow.
    if (t.GetText().GetLength() == static_cast<int>(std::strlen(lyric))) {
      std::memcpy(const_cast<char*>(lyric), t.GetText().c_str(), std::strlen(lyric));
    } else {
      c.SetLyric(t.GetText().c_str());
      c.SetLyricStyle(1);
    }
  };
  if (!bToMemory) {
    bool prevHyphen[4] = {};
    for (int column : columns) {
      std::vector<BYTE> k;
      // A column without a lyric does not clear prevHyphen, so a hyphen carries over it to the
      // next syllable.
      if (kinds(column, k).empty()) continue;
      CMultiLineText t(CChordColumnRef(obj, row, column).GetLyric());
      const int lines = std::min(t.GetLineCount(), 4);
      for (int i = 0; i < lines; ++i) {
        const BYTE before = k[static_cast<std::size_t>(i)];
        BYTE now = before;
        // A hyphen after the previous syllable wins over whatever kind this one has. Otherwise 0xF
        // and 0xC are left alone and all other kinds become 0xD.
        if (prevHyphen[i])
          now = static_cast<BYTE>((before & 0xfe) | 0x0e);
        else if ((before & 0x0f) != 0x0f && (before & 0x0f) != 0x0c)
          now = static_cast<BYTE>((before & 0xfd) | 0x0d);
        setKind(column, i, now);
        // Uses the kind from before the change: the new one already describes the gap in front of
        // this syllable.
        prevHyphen[i] = (before & 0x0f) == 0x0e;
      }
    }
  } else {
    int remembered[4] = {-1, -1, -1, -1};
    for (int column : columns) {
      std::vector<BYTE> k;
      if (kinds(column, k).empty()) continue;
      CMultiLineText t(CChordColumnRef(obj, row, column).GetLyric());
      const int lines = std::min(t.GetLineCount(), 4);
      for (int i = 0; i < lines; ++i) {
        if (remembered[i] >= 0) {
          // A column is rewritten only when the next syllable of the same line has been read, so
          // the kinds in k are still the file's. If the next one has 0xE, the remembered syllable
          // gets it; if only the remembered one has it, it falls back to 0xD.
          std::vector<BYTE> rk;
          kinds(remembered[i], rk);
          const BYTE rkind = rk[static_cast<std::size_t>(i)];
          if ((k[static_cast<std::size_t>(i)] & 0x0f) == 0x0e)
            setKind(remembered[i], i, static_cast<BYTE>((rkind & 0xfe) | 0x0e));
          else if ((rkind & 0x0f) == 0x0e)
            setKind(remembered[i], i, static_cast<BYTE>((rkind & 0xfd) | 0x0d));
        }
        remembered[i] = column;
      }
    }
    // The last syllable of each line has no next one to pass a hyphen to: its file kind 0xE (a hyphen before
    // it) is not a hyphen after it.
    for (int i = 0; i < 4; ++i) {
      if (remembered[i] < 0) continue;
      std::vector<BYTE> k;
      kinds(remembered[i], k);
      if ((k[static_cast<std::size_t>(i)] & 0x0f) == 0x0e)
        setKind(remembered[i], i, static_cast<BYTE>((k[static_cast<std::size_t>(i)] & 0xfd) | 0x0d));
    }
  }
}

BOOL CKVXScore::Load(const char* path) { return LoadKvx(this, path); }
BOOL CKVXScore::Save(const char* path) { return SaveKvx(this, path); }

BOOL CKVXScore::SaveBackup() {
  const CString path = ScoreApp().GetAutoSaveFile();
  if (path.IsEmpty() || !Save(path.c_str())) return FALSE;
  // The minute, the change count and the note of the writer are updated only after a successful
  // save, so a failed backup leaves the changes counted. The tick count is in milliseconds: 180000
  // gives minute 3.
  m_nAutoSaveMinute = GetTickCount() / 60000;
  m_nChanges = 0;
  NoteBackupWriter(this);
  return TRUE;
}
