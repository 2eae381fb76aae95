// The chord column, stem group and note that hold a record, and the shift of a stem group whose heads collide
// with those of the previous stem group of the same column.
#include <algorithm>
#include <vector>

#include "notation/chord_tables.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/note_entry.h"

using namespace notation_internal;

namespace {

struct HeadNote {
  BYTE flags, step;
};

// The notes of a stem group: the 'not~' records after the stem up to the end of its group.
std::vector<HeadNote> NotesOf(BYTE* st, int stem) {
  std::vector<HeadNote> notes;
  const BYTE* s = At(st, stem);
  // A zero high nibble in byte 18 means the stem has no notes, so its group is not walked.
  if (!Tag(s, "stem") || (s[18] >> 4) == 0) return notes;
  const int end = stem + StemGroupSize(s);
  for (int off = NextOffset(st, stem); off >= 0 && off < end; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (Tag(r, "not~")) notes.push_back(HeadNote{r[10], r[9]});
  }
  return notes;
}

}  // namespace

// Walks from the start of the stream, remembering the last column, stem and note passed, and stops
// at the first record at or after offset, or at the last record. Returns where it stopped, or -1
// without a stream. With a column at 100, its stem at 140 and a note at 180, offset 140 gives 100,
// 140 and 0.
int CKVXScore::FindChordOfRecord(int row, int offset, int* column, int* stem, int* note) {
  int c = 0, s = 0, n = 0, at = -1;
  BYTE* st = Stream(this, row);
  if (st) {
    for (int off = 0; off >= 0; off = NextOffset(st, off)) {
      const BYTE* r = At(st, off);
      if (Tag(r, "vrte") || Tag(r, "grcn")) {
        c = off;
        // A new column drops the stem and note of the one before, so 0 stands for none met yet in
        // this column.
        s = n = 0;
      } else if (Tag(r, "stem")) {
        s = off;
        n = 0;
      } else if (Tag(r, "not~")) {
        n = off;
      }
      at = off;
      if (off >= offset) break;
    }
  }
  if (column) *column = c;
  if (stem) *stem = s;
  if (note) *note = n;
  return at;
}

int CKVXScore::SeekChordOfRecord(int row, int offset) {
  int column = 0, stem = 0, note = 0;
  const int at = FindChordOfRecord(row, offset, &column, &stem, &note);
  if (at >= 0) SeekChordNote(Current(), row, column, stem, note);
  return at;
}

int CKVXScore::GetHeadCollisionX(int stemOffset, BOOL bGrace, int defaultX, int* prevStem) {
  BYTE* st = Stream(this, 0);
  if (!st || !prevStem) return defaultX;
  const int previous = *prevStem;
  const std::vector<HeadNote> before = previous >= 0 ? NotesOf(st, previous) : std::vector<HeadNote>{};
  const std::vector<HeadNote> current = NotesOf(st, stemOffset);
  // With nothing to collide with, this group becomes the reference for the next call, but only if
  // it has notes itself.
  if (before.empty()) {
    if (!current.empty()) *prevStem = stemOffset;
    return defaultX;
  }
  const BYTE* stem = At(st, stemOffset);
  if (!stem) return defaultX;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  // The head width comes from the current group's note value alone; the previous group's value
  // plays no part.
  const NoteValueRow nv = LookupNoteValue(stem[16]);
  SIZE box{};
  gm.GetBoxSize(&box, bGrace ? nv.graceHead : nv.head);
  const int head = box.cx;
  const bool unisonsApart = (DocOptions() & 0x08) != 0;
  int n = 0;
  for (const HeadNote& p : before)
    for (const HeadNote& q : current) {
      const int d = std::abs(p.step - q.step);
      // Adjacent steps collide. Equal steps do too, unless the document option is on and the top
      // two flag bits differ. Steps 30 and 32 against 31 give two pairs, so n is 2 and x becomes
      // base.
      if (d == 1 || (d == 0 && (((p.flags ^ q.flags) & 0xC0) == 0 || !unisonsApart))) ++n;
    }
  const bool allBefore40 = std::all_of(before.begin(), before.end(), [](const HeadNote& h) { return h.flags & 0x40; });
  const bool anyCurrent40 =
      std::any_of(current.begin(), current.end(), [](const HeadNote& h) { return h.flags & 0x40; });
  int x = defaultX;
  if (n > 0) {
    const BYTE* prev = At(st, previous);
    const int base = StaveRecord::GetStemX(prev, std::min(n, 3) * head, nullptr);
    if (n == 1)
      x = (allBefore40 && !anyCurrent40) ? base : base + head;
    else if (n == 2)
      x = base;
    else
      x = (allBefore40 || !anyCurrent40) ? base - head : base;
  }
  *prevStem = stemOffset;
  return x;
}
