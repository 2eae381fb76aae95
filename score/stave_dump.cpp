// Readable dumps of stave streams, one line per record, for reviewed expectations and diagnostics.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "score/score_internal.h"

using namespace score_internal;

namespace {
// Prints a stave stream as text by following the size byte from record to record. A line carries
// the offset, the tag, the box where the record has one, named fields for some tags and then the
// remaining bytes in hex. DumpStaveRecord does one record and DumpStave repeats it up to the last.
// Format builds the pieces and cuts each at 159 characters.
__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...) {
  char buf[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}
}  // namespace

std::string DumpStaveRecord(const BYTE* st, int offset) {
  const BYTE* r = st + stv::kRecords + offset;
  std::string line = Format("%4d ", offset);
  const int type = GetRecordType(r);
  line += type >= 0 ? std::string(reinterpret_cast<const char*>(r), 4) : std::string("????");
  const int size = r[rec::kSize];
  int fieldsFrom = rec::kFields;
  if (RecordHasBox(r)) {
    // The cast brings back the sign lost in the unsigned result: 0xfffb prints as -5.
    line += Format(" x=%d box=(%d,%d,%d,%d)", static_cast<SHORT>(LOWORD(GetRecordX(r))), RdS(r, rec::kBox),
                   RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6));
  } else {
    // Without a box the record's own fields already begin where others keep the half width.
    fieldsFrom = rec::kHalfWidth;
  }
  if (r[rec::kFlags]) line += Format(" hdr=0x%02x", r[rec::kFlags]);
  // The fields the dumps are read for most often get names; the rest are shown as bytes.
  if (IsTag(r, "stem")) {
    line += Format(" code=%d dots=%d flags=0x%02x voice=%d beam=0x%02x", r[16], r[17], r[18], r[19], r[20]);
    fieldsFrom = 21;
  } else if (IsTag(r, "not~")) {
    line += Format(" step=%d head=0x%02x tie=%d", r[9], r[10], r[11]);
    fieldsFrom = 12;
  } else if (IsTag(r, "vrte") || IsTag(r, "grcn")) {
    line += Format(" stems=%d time=%d", r[16], static_cast<int>(RdD(r, 18)));
    fieldsFrom = 22;
  } else if (IsTag(r, "barl") || IsTag(r, "sbeg") || IsTag(r, "send")) {
    line += Format(" bar=%d", RdW(r, 16));
    fieldsFrom = 18;
  }
  // The rest shows only if some byte in it is non-zero, but then with its zeros, so positions can
  // be counted off.
  bool any = false;
  for (int k = fieldsFrom; k < size; ++k)
    if (r[k]) any = true;
  if (any) {
    line += " |";
    for (int k = fieldsFrom; k < size; ++k) line += Format(" %02x", r[k]);
  }
  return line;
}

std::string DumpStave(const BYTE* st) {
  if (!st) return "(no stave)\n";
  std::string out;
  const int last = RdW(st, stv::kLastRecord);
  for (int off = 0; off <= last;) {
    out += DumpStaveRecord(st, off);
    out += '\n';
    const int size = st[stv::kRecords + off + rec::kSize];
    // A zero size would keep the loop at this offset forever.
    if (size == 0) break;
    off += size;
  }
  return out;
}

std::string DumpRowStave(ScoreRoot* s, int row) { return DumpStave(s ? Stream(s, row) : nullptr); }
