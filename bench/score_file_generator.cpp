/*
 * Builds a complete score file in memory by appending fields in file order, with no random input,
 * so each call gives the same bytes. Generate writes the file header, then nested loops write two
 * score parts, their pages, systems and staves; its flag changes only which records fill a stave.
 * Nothing is patched afterwards: counts and byte totals go out ahead of the data they describe, so
 * each must agree with the loop or records that follow it.
 */
#include "bench/score_file_generator.h"

#include "score/kvx_file.h"

namespace bench_support {
namespace {

class Bytes {
 public:
  void U8(int v) { b.push_back(static_cast<BYTE>(v)); }
  // High byte first, keeping the low 16 bits; a negative coordinate comes out in two's complement,
  // so -9 becomes FF F7.
  void U16(int v) {
    U8(v >> 8);
    U8(v);
  }
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  // The length counts the closing zero: "P." is written as 00 03, the two characters and 00, and
  // an empty string as 00 01 00.
  void Str(const char* s) {
    const std::string t(s);
    U16(static_cast<int>(t.size() + 1));
    b.insert(b.end(), t.begin(), t.end());
    U8(0);
  }
  void Zeros(int n) { b.insert(b.end(), static_cast<std::size_t>(n), 0); }
  void Format() {
    for (int v : {1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150}) U16(v);
  }
  void Rect(int l, int t, int r, int bt) {
    U16(l);
    U16(t);
    U16(r);
    U16(bt);
  }
  void StaveList(int n) {
    U16(0);
    U16(0);
    U16(n);
    for (int k = 0; k < n; ++k) {
      U8(k);
      U8(0);
      U8(0);
      Zeros(4);
      U16(64);
      U16(0);
    }
  }
  std::vector<BYTE> b;
};

constexpr int kRecordsPerStave = 40;
// The stave of the score with music: three measures of four quarters, a barline after each.
constexpr int kMeasuresPerStave = 3, kQuartersPerMeasure = 4;

// Writes a stave header for records taking `used` bytes in memory.
void StaveHeader(Bytes& o, int top, int used, int cap, int pool) {
  o.U8(1);
  o.U8(0);
  o.Rect(100, top, 2100, top + 64);
  o.U16(0);
  o.U16(0);
  o.U16(0);
  o.U16(cap);
  // The bytes left free after a 44-byte header, the records and the pool: 1024 - 44 - 720 - 4 =
  // 256 for a plain stave. The capacity must cover all three, or this wraps to a large number.
  o.U16(cap - 44 - used - pool);
  o.U16(used);
  // The offset of the last record, which works because both kinds of stave end in an 18-byte
  // "send".
  o.U16(used - 18);
  o.U16(pool);
}

// A record's file header: tag, its size in memory, flags, half width, and the box of boxed records.
void RecordHead(Bytes& o, const char* tag, int size, int l, int t, int r, int b, bool box = true) {
  o.Tag(tag);
  // This is not the number of bytes written: a "barl" says 32 but takes 24 in the file, and a note
  // says 18 but takes 16.
  o.U8(size);
  o.U8(0);
  o.U16(box ? (r - l) / 2 : 0);
  if (box) o.Rect(l, t, r, b);
}

void Stave(Bytes& o, int top) {
  const int used = kRecordsPerStave * 18, pool = 4, cap = 1024;
  StaveHeader(o, top, used, cap, pool);
  for (int k = 0; k < kRecordsPerStave; ++k) {
    const bool first = k == 0, last = k == kRecordsPerStave - 1;
    o.Tag(first ? "sbeg" : last ? "send" : (k % 2 ? "clef" : "dyns"));
    o.U8(18);
    o.U8(0);
    o.U16(first || last ? 0 : 5);
    const int x = first ? -9 : last ? 1999 : 40 * k;
    o.Rect(x, 0, x + (first || last ? 1 : 10), 64);
    if (!first && !last) {
      o.U8(1);
      o.U8(k);
    }
  }
  o.Zeros(pool);
}

// Record sizes in memory ("sbeg", "clef", "send" 18; a column, its stem and its note 24 + 28 + 18; "barl" 32).
constexpr int kColumnBytes = 24 + 28 + 18;
// 54 + 3 x (4 x 70 + 32) = 990. It goes into the stave header before any record is written, so a
// record added to MusicStave must be added here too.
constexpr int kMusicStaveBytes = 3 * 18 + kMeasuresPerStave * (kQuartersPerMeasure * kColumnBytes + 32);

void MusicStave(Bytes& o, int top, int stave) {
  const int pool = 4, cap = 2048;
  StaveHeader(o, top, kMusicStaveBytes, cap, pool);
  RecordHead(o, "sbeg", 18, -9, 0, -8, 64);
  RecordHead(o, "clef", 18, 20, 0, 40, 64);
  o.U8(1);  // treble
  o.U8(0);
  for (int m = 0; m < kMeasuresPerStave; ++m) {
    // Measures start at 60, 700 and 1340. The last quarter stands at 1800 and the last barline at
    // 1960, so x keeps rising up to the "send" at 1999.
    const int from = 60 + m * 640;
    for (int q = 0; q < kQuartersPerMeasure; ++q) {
      const int x = from + 40 + q * 140;
      RecordHead(o, "vrte", 24, x - 4, 0, x + 4, 64);
      o.U16(0);  // start time (filled by the conversion)
      o.U16(0);
      o.U8(1);  // one stem group
      o.U8(0);
      o.U16(0);
      RecordHead(o, "stem", 28, x - 4, 0, x + 4, 40);
      o.U8(4);  // quarter
      o.U8(0);
      o.U8(0x18);  // one note, stem up
      o.Zeros(9);
      RecordHead(o, "not~", 18, 0, 0, 0, 0, false);
      o.U8(0);
      // Steps stay within 4 to 11; a sum of 8, as in stave 3, measure 2, quarter 3, wraps back to
      // 4.
      o.U8(4 + (stave + m + q) % 8);  // step
      o.U8(0x40);
      o.Zeros(3);
      o.U8(85);  // velocity
      o.U8(0);
    }
    const int bx = from + 620;
    RecordHead(o, "barl", 32, bx, 0, bx + 2, 64);
    o.U16(0);
    o.U16(0);
    o.U8(128);  // plain
    o.Zeros(3);
  }
  RecordHead(o, "send", 18, 1999, 0, 2000, 64);
  o.Zeros(pool);
}

std::vector<BYTE> Generate(bool music) {
  Bytes o;
  o.Tag("KVX ");
  o.U16(kKvxVersion);
  o.U16(0);  // text styles
  o.U16(1);
  o.U16(5);
  o.U16(64);
  o.U16(0);  // instruments
  o.U16(0);
  o.Format();
  // The number of score parts, matching the outer loop below; the 50, 6 and 4 written further down
  // pair with their loops in the same way.
  o.U16(2);
  o.Str("Generated");
  o.Str("");
  o.U16(0);
  o.U16(120);
  o.U16(4);
  o.U16(0);  // tempo data
  o.Zeros(4 + 2 + 512);
  o.Zeros(32);
  o.U8(0);
  for (int a = 0; a < 2; ++a) {
    o.Zeros(4);
    o.Format();
    o.StaveList(4);
    for (int p = 0; p < 4; ++p) {
      o.U16(0xffff);
      o.Str("Part");
      o.Str("P.");
    }
    o.Zeros(1440);
    o.U16(0);
    o.U8(0);
    o.U8(4);
    o.Str("Movement");
    o.Str("");
    o.U16(50);
    for (int pg = 0; pg < 50; ++pg) {
      o.Zeros(2);
      o.Format();
      o.Str("");
      o.U16(0);
      o.U16(6);
      for (int sy = 0; sy < 6; ++sy) {
        o.U8(1);
        o.U8(0);
        o.StaveList(4);
        o.Rect(0, sy * 500, 2200, sy * 500 + 400);
        o.U16(4);
        for (int k = 0; k < 4; ++k) {
          if (music)
            MusicStave(o, sy * 500 + k * 100, k);
          else
            Stave(o, sy * 500 + k * 100);
        }
      }
    }
  }
  return o.b;
}

}  // namespace

std::vector<BYTE> GenerateScoreFile() { return Generate(false); }
std::vector<BYTE> GenerateMusicScoreFile() { return Generate(true); }

}  // namespace bench_support
