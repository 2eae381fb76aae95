// The barline lists of a page: PageBarlines holds one list per stave of the barlines found along it, SpaceBarLines
// one list per stave of the barlines found in the white gap above it. Both buffers are 36 lists of 1,500 bytes,
// indexed like the staves of the StaveGeomArray. Every reader goes through these accessors: the first short of a
// list is the index of the next free entry, so it holds the number of entries plus one (0 or 1: empty).
#pragma once

#include "pageinput/page_state.h"
#include "platform/types.h"

// One barline: its rectangle (right and bottom exclusive) and its kind bits.
struct BarlineCand {
  short xLeft;
  short yTop;
  short xRight;
  short yBottom;
  short wFlags;
};
static_assert(sizeof(BarlineCand) == 10);

// Kind bits of BarlineCand::wFlags.
constexpr short kBarRejected = 0;
constexpr short kBarAccepted = 0x1;  // a line of unsettled width
constexpr short kBarThin = 0x2;
constexpr short kBarThick = 0x4;
constexpr short kBarStart = 0x8;        // start line at a stave's left end
constexpr short kBarRepeatDots = 0x10;  // repeat dots beside the line
constexpr short kBarWide = 0x20;        // left of the stave in a gap list; wider than a barline on the system route
constexpr short kBarEndingBegins = 0x40;
constexpr short kBarEndingEnds = 0x80;
constexpr short kBarEndingBits = kBarEndingBegins | kBarEndingEnds;
constexpr short kBarWidthBits = kBarThin | kBarThick;

// Byte offsets of a list's header shorts.
constexpr int kBarlineNextOffset = 0;
constexpr int kBarlineCursorOffset = 2;
constexpr int kBarlineStartOffset = 4;
constexpr int kBarlineHeaderBytes = 10;
constexpr int kMaxBarlineEntries = 149;  // entries 1 .. 149

class BarlineList {
 public:
  // Index of the next free entry: entries + 1.
  short Next() const { return m_nNext < 1 ? short{1} : m_nNext; }
  void SetNext(int next) {
    m_nNext = static_cast<short>(next < 1 ? 1 : next > kMaxBarlineEntries + 1 ? kMaxBarlineEntries + 1 : next);
  }
  int Count() const { return Next() - 1; }
  bool Empty() const { return Count() == 0; }
  void Clear() { m_nNext = 1; }
  // The read cursor and merge count of the system route.
  short Cursor() const { return m_nCursor; }
  void SetCursor(int c) { m_nCursor = static_cast<short>(c); }
  // Index of the first measure barline, set when the page is written into the score.
  short Start() const { return m_nStart; }
  void SetStart(int s) { m_nStart = static_cast<short>(s); }

  // Entry i, 1 <= i <= 149.
  BarlineCand& Entry(int i) { return m_entries[i - 1]; }
  const BarlineCand& Entry(int i) const { return m_entries[i - 1]; }
  static bool ValidIndex(int i) { return i >= 1 && i <= kMaxBarlineEntries; }

  // Appends an entry; false (nothing stored) when the list is full.
  bool Append(const BarlineCand& c);
  // Inserts at index i (1 .. Next()), moving the later entries up; the last entry of a full list is lost.
  bool Insert(int i, const BarlineCand& c);
  // Removes entry i, moving the later entries down.
  void Remove(int i);
  // Removes the entries whose wFlags is 0, keeping the order.
  void RemoveRejected();

 private:
  short m_nNext;
  short m_nCursor;
  short m_nStart;
  short m_reserved[2];
  BarlineCand m_entries[kMaxBarlineEntries];
};
static_assert(sizeof(BarlineList) == kBarlineListBytes);
static_assert(kBarlineHeaderBytes + kMaxBarlineEntries * sizeof(BarlineCand) == kBarlineListBytes);

// The list of stave s in a barline buffer (PageBarlines or SpaceBarLines); null for a bad index or no buffer.
BarlineList* BarlineListAt(BYTE* buffer, int stave);
inline BarlineList* PageBarlineList(int stave) { return BarlineListAt(g_pPageBarlines, stave); }
inline BarlineList* SpaceBarlineList(int stave) { return BarlineListAt(g_pSpaceBarLines, stave); }
