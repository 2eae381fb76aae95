/*
 * Lays a song's measures end to end as records and marks them for repeats, voltas and jumps.
 * BuildMeasureMap walks track 0's tempo and signature events and fills measures up to each one;
 * CopyRepeatMarks then pairs the track's barlines with those measures by position, not by time, so
 * it needs a map already built. Lookups by time rely on the records standing in ascending order.
 * The map holds no link to its document, so the extending methods store the new song end in the
 * current one.
 */
#include "midi/engine/measure_map.h"

#include <bit>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"

namespace midi {

CMidiMeasure CMidiMeasureMap::s_default;

// An index out of range yields the shared default record, reset on each such call so that it reads
// as a fresh measure. The reference into the map itself lasts only until the records are
// reallocated.
const CMidiMeasure& CMidiMeasureMap::GetAt(int i) const {
  if (i >= 0 && i < GetCount()) return m_records[static_cast<std::size_t>(i)];
  s_default = CMidiMeasure{};
  return s_default;
}

// The first measure ending after the time is the answer, so a time on a boundary belongs to the
// later measure: with measures 0-384 and 384-768, 384 gives index 1. A time before the measure
// searched first, or past the last one, gives -1.
int CMidiMeasureMap::FindByTime(LONG time, int first) const {
  if (first < 0) first = 0;
  for (int i = first; i < GetCount(); ++i) {
    const CMidiMeasure& m = m_records[static_cast<std::size_t>(i)];
    if (m.End() > time) return time < m.start ? -1 : i;
  }
  return -1;
}

int CMidiMeasureMap::FindFirstMarked(BYTE mask) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_records[static_cast<std::size_t>(i)].marks & mask) return i;
  return -1;
}

// Any index outside the map, negative ones included, appends; the result is the index really used,
// or -1 when memory runs out.
int CMidiMeasureMap::SetAt(const CMidiMeasure& m, int index) {
  try {
    if (index < 0 || index >= GetCount()) {
      if (m_records.capacity() == 0) m_records.reserve(100);
      m_records.push_back(m);
      return GetCount() - 1;
    }
    m_records[static_cast<std::size_t>(index)] = m;
    return index;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void CMidiMeasureMap::Truncate(int count) {
  if (count >= 0 && count < GetCount()) m_records.resize(static_cast<std::size_t>(count));
}

// A measure after the last one, of its length and signature, without marks, repeats or jumps.
void CMidiMeasureMap::AppendPlainMeasure() {
  // Works on a copy because push_back may move the records. The map must not be empty, which both
  // callers check first.
  CMidiMeasure m = m_records.back();
  m.start = m.End();
  m.marks = 0;
  m.repeatCount = m.passCounter = 0;
  m.voltaPasses = 0;
  m.jumpTarget = kJumpNone;
  m_records.push_back(m);
}

int CMidiMeasureMap::ExtendToCount(int count) {
  if (GetCount() == 0 || GetCount() >= count) return 0;
  while (GetCount() < count) AppendPlainMeasure();
  if (g_pCurMidDoc) g_pCurMidDoc->m_lSongEnd = m_records.back().End();
  return 1;
}

int CMidiMeasureMap::ExtendToTime(LONG time) {
  if (GetCount() == 0) return 0;
  int added = 0;
  // Stops once the last measure starts at or after the time: from one measure 0-384, a time of 800
  // adds starts 384, 768 and 1152. A length of zero would never advance, hence the check.
  while (m_records.back().start < time && m_records.back().length > 0 && added < 1000000) {
    AppendPlainMeasure();
    ++added;
  }
  if (g_pCurMidDoc) g_pCurMidDoc->m_lSongEnd = m_records.back().End();
  return added;
}

void CMidiMeasureMap::ResetPasses() {
  for (CMidiMeasure& m : m_records) {
    m.passCounter = 0;
    // Clears the top bit and keeps the target. kJumpNone has that bit set too and must be skipped,
    // or it would turn into 0x7FFF.
    if (m.jumpTarget != kJumpNone) m.jumpTarget &= 0x7FFF;
  }
}

namespace {
void FillMeasure(CMidDoc& doc, CMidiMeasure& m, LONG start, LONG tempoWhole, int num, int pow, int key, bool minor) {
  LONG tpw;
  if (doc.m_bSmpte) {
    int base = doc.m_nSecondTimeBase ? doc.m_nSecondTimeBase : 192;
    // The products need 64 bits: 2000000 * 192 fits, but larger tempos or time bases would
    // overflow a LONG before the division.
    tpw = static_cast<LONG>(static_cast<long long>(tempoWhole) * base / 1000000);
    m.rate = static_cast<WORD>(base);
  } else {
    tpw = doc.m_nTicksPerWhole ? doc.m_nTicksPerWhole : 384;
    m.rate = static_cast<WORD>(tempoWhole > 0 ? static_cast<long long>(tpw) * 1000000 / tempoWhole : 0);
  }
  m.numerator = static_cast<BYTE>(num);
  m.start = start;
  m.key = static_cast<signed char>(key);
  m.signature = static_cast<BYTE>((pow & 7) | (minor ? 0x20 : 0));
  // At least one tick, so that building the map always moves on.
  m.length = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(num) * tpw / (1 << pow)));
}
}  // namespace

int BuildMeasureMap(CMidDoc& doc) {
  CMidiSong& song = doc.Song();
  CMidiTrack* t0 = song.GetTrack(0);
  if (doc.m_bViewsOff || !t0) return 0;
  CurrentMidDoc current(&doc);
  CMidiMeasureMap& map = doc.m_measureMap;
  LONG tempo = 2000000;
  int num = 4, pow = 2, key = 0;
  bool minor = false;
  LONG end = 0;
  int index = 0;
  // A map of a million measures at most: a longer song ends in one long measure rather than exhausting memory.
  constexpr int kMaxMeasures = 1000000;
  // Adds whole measures with the values in force until the time is covered, so a change inside a
  // measure counts from the next one: with 384-tick measures, a signature at 500 first applies at
  // 768. False means a record could not be stored.
  auto fillUpTo = [&](LONG time) {
    while (end < time) {
      if (index >= kMaxMeasures) {
        if (CMidiMeasure* last = map.At(index - 1)) {
          last->length += time - end;
          end = time;
        }
        return true;
      }
      CMidiMeasure m;
      if (CMidiMeasure* old = map.At(index)) m = *old;
      m.start = INT_MAX;
      FillMeasure(doc, m, end, tempo, num, pow, key, minor);
      m.marks = 0;
      m.voltaPasses = 0;
      m.repeatCount = m.passCounter = m.jumpConditions = 0;
      m.jumpPass = 0;
      m.jumpTarget = kJumpNone;
      if (map.SetAt(m, index) < 0) return false;
      end += m.length;
      ++index;
    }
    return true;
  };
  for (CMidiEvent* e = t0->First(); e; e = t0->NextOf(*e)) {
    CMidiMetaEvent* meta = e->AsMeta();
    if (!meta || (meta->m_bMetaType != kMetaTempo && meta->m_bMetaType != kMetaTimeSig && meta->m_bMetaType != kMetaKeySig))
      continue;
    LONG time = 0, tw = 0;
    int n = 4, d = 2, sf = 0, mi = 0;
    if (!meta->GetMetaValues(&time, &tw, &n, &d, &sf, &mi)) continue;
    // Must come before the new values are taken over, since the measures up to this event still
    // follow the old ones.
    if (!fillUpTo(time)) break;
    if (meta->m_bMetaType == kMetaTempo && tw > 0) tempo = tw;
    // A signature without beats or with a denominator beyond 2^7 cannot be measured: the one in force stays.
    if (meta->m_bMetaType == kMetaTimeSig && n > 0 && d >= 0 && d <= 7) num = n, pow = d;
    if (meta->m_bMetaType == kMetaKeySig) key = sf, minor = mi != 0;
  }
  LONG tpw = doc.m_nTicksPerWhole ? doc.m_nTicksPerWhole : 384;
  // One measure's length is added so that the map reaches past the song's end, where the marks of
  // a final barline are kept.
  fillUpTo(tpw * num / (1 << pow) + doc.GetSongLength());
  map.Truncate(index);
  doc.m_lSongEnd = end;
  map.Shrink();
  return 1;
}

int CopyRepeatMarks(CMidDoc& doc) {
  CMidiSong& song = doc.Song();
  CMidiTrack* t0 = song.GetTrack(0);
  CMidiMeasureMap& map = doc.m_measureMap;
  CurrentMidDoc current(&doc);
  if (!t0 || map.GetCount() == 0 || !t0->m_wFirstBar) return 0;
  struct Collected {
    BYTE flags = 0;
    int lastPass = 0;
    DWORD passes = 0;
    WORD jumps = 0;
  } col;
  bool haveCol = false;
  LONG colTime = 0;
  int index = 0;
  int repeatStart = 0;
  bool startAfterFirst = false;
  auto write = [&]() {
    CMidiMeasure* m = map.At(index);
    if (!m) return;
    // A repeat end on a barline closes the measure before it. That record was written in the
    // previous call, so its marks are added to rather than replaced.
    if (CMidiMeasure* prev = map.At(index - 1)) prev->marks |= col.flags & (kMeasureRepeatEnd | kMeasureRepeatPrevious);
    m->marks = col.flags & (kMeasureRepeatStart | kMeasureVolta);
    m->repeatCount = (col.flags & kMeasureRepeatStart) ? static_cast<BYTE>(col.lastPass) : 0;
    if (col.flags & kMeasureRepeatStart) {
      repeatStart = index;
      if (index > 0) startAfterFirst = true;
    }
    m->voltaPasses = (col.flags & kMeasureVolta) ? col.passes : 0;
    CMidiMeasure* rs = map.At(repeatStart);
    if ((col.flags & kMeasureVolta) && col.passes) {
      // The highest pass named by the mask: 0b110 gives 3, which raises the repeat start's count
      // to at least 3.
      int n = 32 - std::countl_zero(col.passes);
      if (n > 2 && rs) {
        if (rs->repeatCount < n) rs->repeatCount = static_cast<BYTE>(n);
        if (repeatStart == 0) rs->marks |= kMeasureRepeatStart;
      }
    }
    // A volta or repeat end with no start after the first measure repeats from the beginning, at
    // least twice.
    if (!startAfterFirst && (col.flags & (kMeasureVolta | kMeasureRepeatEnd))) {
      CMidiMeasure* first = map.At(0);
      if (first->repeatCount < 2) first->repeatCount = 2;
      first->marks |= kMeasureRepeatStart;
    }
    m->jumpConditions = static_cast<BYTE>(col.jumps & (kJumpAlFine | kJumpAlSegno | kJumpAlCoda));
    if (col.jumps & kJumpFine) m->marks |= kMeasureFine;
    if (col.jumps & kJumpSegno) m->marks |= kMeasureSegno;
    if (col.jumps & kJumpCoda) m->marks |= kMeasureCoda;
    m->jumpTarget = (col.jumps & kJumpDC) ? kTargetDC : (col.jumps & kJumpDS) ? kTargetDS : (col.jumps & kJumpToCoda) ? kTargetToCoda : kJumpNone;
    m->jumpPass = 0;
    ++index;
  };
  for (CMidiEvent* e = t0->At(t0->m_wFirstBar); e && index < map.GetCount(); e = e->AsBar()->NextBar()) {
    CMidiBar* b = e->AsBar();
    LONG bt = b->AbsTime();
    // Bars at the same time merge into one set of marks and use up one measure; the set is written
    // when a bar at another time arrives.
    if (haveCol && bt != colTime) {
      write();
      col = Collected{};
    }
    // Repeat bars carry start 0x01, end 0x02, volta 0x04 and repeat-previous 0x08 in their repeat flags.
    BYTE f = static_cast<BYTE>(b->GetRepeatFlags() & 0x0F);
    if (b->GetJumpFlags() & kJumpRepeatLast) f |= kMeasureRepeatPrevious;
    col.flags |= f;
    col.lastPass = std::max(col.lastPass, b->GetLastPass());
    if (f & kMeasureVolta) col.passes |= b->GetPassMask();
    col.jumps |= b->GetJumpFlags();
    colTime = bt;
    haveCol = true;
  }
  // The last barline's marks belong to the measure after it (the map holds one past the song): a D.C. or a
  // repeat end on the final barline takes effect.
  if (haveCol) write();
  return 1;
}

}  // namespace midi
