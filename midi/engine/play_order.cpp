#include "midi/engine/play_order.h"

#include "midi/engine/measure_map.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"

namespace midi {

bool g_bIgnoreJumps = false;

namespace {
// A guard against marks that would make play go on for ever (nested repeats of huge counts).
constexpr long long kMaxMeasuresWalked = 1 << 20;

BYTE KindOf(const CMidiEvent& e) {
  if (!e.IsNote()) return 0;
  return e.IsNoteOn() ? CMidiTrackCursor::kNoteOn : CMidiTrackCursor::kNoteOff;
}

bool IsRepeatLastBar(CMidiEvent& e) {
  const CMidiBar* b = e.AsBar();
  return b && (b->GetJumpFlags() & kJumpRepeatLast);
}
}  // namespace

bool IsInGroup(const CMidiEvent& e, DWORD mask) {
  int ch = e.GetChannel();
  if (ch > 15 || e.IsChanCableMark()) return (mask & kGroupNoChannel) != 0;
  return (mask >> ch) & 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Track cursor.
CMidiEvent* CMidiTrackCursor::NextEvent() const {
  return m_nNext > 0 ? m_pTrack->At(static_cast<WORD>(m_nNext)) : nullptr;
}

CMidiEvent* CMidiTrackCursor::PrevEvent() const {
  return m_nPrev > 0 ? m_pTrack->At(static_cast<WORD>(m_nPrev)) : nullptr;
}

bool CMidiTrackCursor::HonoursRepeatBars() const { return m_pTrack->m_lNumber != 0 && m_pTrack->m_cIndex != 0; }

void CMidiTrackCursor::Restart() {
  m_nPrev = m_nNext = kBeforeFirst;
  m_lPrevTime = m_lNextTime = INT_MIN;
  m_bPrevKind = m_bNextKind = 0;
  m_lRepeatCount = 0;
  m_lOffset = 0;
}

void CMidiTrackCursor::SetNext(CMidiEvent* e) {
  if (!e) {
    m_nNext = kNone;
    m_lNextTime = INT_MAX;
    m_bNextKind = 0;
    return;
  }
  m_nNext = e->m_wHandle;
  m_lNextTime = e->AbsTime() + m_lOffset;
  m_bNextKind = KindOf(*e);
}

CMidiEvent* CMidiTrackCursor::HonourRepeatBar(CMidiEvent& bar) {
  CMidiBar* b = bar.AsBar();
  if (m_lRepeatCount > 0) {
    // The replay stood in for this bar's measure: play goes on at the next bar after it, at its own time.
    m_lOffset = 0;
    --m_lRepeatCount;
    CMidiBar* after = b->NextBar();
    while (after && after->AbsTime() == b->AbsTime()) after = after->NextBar();
    return after ? static_cast<CMidiEvent*>(after) : nullptr;
  }
  // Back over the earlier bars: bars at the same time do not count, further repeat bars add a measure to replay,
  // and the first bar without the mark begins the measure played again.
  CMidiBar* source = b->PrevBar();
  while (source && source->AbsTime() == b->AbsTime()) source = source->PrevBar();
  while (source && IsRepeatLastBar(*source)) {
    ++m_lRepeatCount;
    source = source->PrevBar();
  }
  if (!source) {
    // Nothing before it to play again: the bar is an ordinary one.
    m_lRepeatCount = 0;
    return nullptr;
  }
  m_lOffset = b->AbsTime() - source->AbsTime();
  ++m_lRepeatCount;
  return source;
}

void CMidiTrackCursor::Forward(DWORD mask) {
  if (m_nNext == kNone) return;
  if (m_nNext != kBeforeFirst) {
    m_nPrev = m_nNext;
    m_lPrevTime = m_lNextTime;
    m_bPrevKind = m_bNextKind;
  }
  CMidiEvent* at = NextEvent();
  CMidiEvent* e = m_nNext == kBeforeFirst ? m_pTrack->First() : (at ? m_pTrack->NextOf(*at) : nullptr);
  // Bars are met whatever the mask admits, so that each voice of a split track replays the same measures.
  for (int hops = 0; e && hops < 0x20000; ++hops) {
    if (HonoursRepeatBars() && IsRepeatLastBar(*e)) {
      if (CMidiEvent* to = HonourRepeatBar(*e)) {
        if (to != e) {
          e = to;
          if (IsRepeatLastBar(*e)) continue;
        }
      }
    }
    if (IsInGroup(*e, mask)) break;
    e = m_pTrack->NextOf(*e);
  }
  SetNext(e);
}

void CMidiTrackCursor::Backward(DWORD mask) {
  if (m_nPrev == kNone || m_nPrev == kBeforeFirst) return;
  m_nNext = m_nPrev;
  m_lNextTime = m_lPrevTime;
  m_bNextKind = m_bPrevKind;
  CMidiEvent* at = PrevEvent();
  CMidiEvent* e = at ? m_pTrack->PrevOf(*at) : nullptr;
  while (e && !IsInGroup(*e, mask)) e = m_pTrack->PrevOf(*e);
  if (!e) {
    m_nPrev = kNone;
    m_lPrevTime = INT_MIN;
    m_bPrevKind = 0;
    return;
  }
  m_nPrev = e->m_wHandle;
  m_lPrevTime = e->AbsTime() + m_lOffset;
  m_bPrevKind = KindOf(*e);
}

void CMidiTrackCursor::PositionAt(LONG time, DWORD mask) {
  if (m_nNext != kBeforeFirst && m_lPrevTime < time && time <= m_lNextTime && m_lRepeatCount == 0) return;
  // From the first event on: a replayed measure is met again on the way, with its offset.
  Restart();
  Forward(mask);
  while (m_nNext != kNone && m_lNextTime < time) Forward(mask);
}

// ---------------------------------------------------------------------------------------------------------------
// Play iterator.
CMidiPlayIterator::CMidiPlayIterator(CMidiSong* song, int firstTrack, int lastTrack, DWORD groupMask, LONG firstTime,
                                     LONG startTime, LONG endTime, WORD trackFlagMask, WORD trackFlagValue,
                                     bool followRepeats)
    : m_pSong(song),
      m_nFirstTrack(firstTrack),
      m_nLastTrack(lastTrack),
      m_dwGroupMask(groupMask),
      m_lStartTime(startTime),
      m_lEndTime(endTime),
      m_wTrackFlagMask(trackFlagMask),
      m_wTrackFlagValue(trackFlagValue),
      m_bFollowRepeats(followRepeats) {
  if (!song) return;
  if (song->m_pDoc) {
    m_pMap = &song->m_pDoc->m_measureMap;
    if (m_pMap->GetCount() == 0) m_pMap = nullptr;
  }
  ResetStack();
  if (m_pMap) {
    m_pMap->ResetPasses();
    m_nCurMeasure = m_pMap->FindByTime(firstTime);
    if (CMidiMeasure* m = m_pMap->At(m_nCurMeasure)) {
      ++m->passCounter;
      if (m->marks & kMeasureRepeatStart) Push(m_nCurMeasure);
    }
  }
  const int last = song->LastTrackIndex();
  if (last == kNoTrack)
    m_nLastTrack = -1;
  else if (m_nLastTrack > last)
    m_nLastTrack = last;
  auto takes = [&](CMidiTrack* t) {
    return t && (m_wTrackFlagMask == 0 || (t->m_wFlags & m_wTrackFlagMask) == m_wTrackFlagValue);
  };
  if ((m_dwGroupMask & kGroupAddFirstTrack) && m_nFirstTrack > 0 && takes(song->GetTrack(0)))
    m_aCursors.emplace_back(song->GetTrack(0));
  for (int i = std::max(m_nFirstTrack, 0); i <= m_nLastTrack; ++i)
    if (takes(song->GetTrack(i))) m_aCursors.emplace_back(song->GetTrack(i));
  if (firstTime != 0)
    for (CMidiTrackCursor& c : m_aCursors) c.PositionAt(firstTime, m_dwGroupMask);
}

int CMidiPlayIterator::StartMeasure() const {
  if (!m_pMap || m_lStartTime == 0) return 0;
  int m = m_pMap->FindByTime(m_lStartTime);
  return m < 0 ? 0 : m;
}

void CMidiPlayIterator::ResetStack() {
  m_nDepth = 0;
  m_aStack[0] = RepeatEntry{1, 2, StartMeasure()};
}

void CMidiPlayIterator::Push(int measure) {
  if (m_nDepth >= kMaxDepth) return;
  const CMidiMeasure* m = m_pMap ? m_pMap->At(measure) : nullptr;
  BYTE count = m ? m->repeatCount : 1;
  if (m_aStack[static_cast<std::size_t>(m_nDepth)].Left()) {
    ++m_nDepth;
    count |= 0x80;
  }
  m_aStack[static_cast<std::size_t>(m_nDepth)] = RepeatEntry{1, count, measure};
}

void CMidiPlayIterator::Pop() {
  if (m_nDepth > 0 && (m_aStack[static_cast<std::size_t>(m_nDepth)].count & 0x80)) --m_nDepth;
}

bool CMidiPlayIterator::AllRepeatsDone() const {
  for (int k = 1; k <= m_nDepth; ++k)
    if (m_aStack[static_cast<std::size_t>(k)].Left()) return false;
  return true;
}

void CMidiPlayIterator::ChooseCurrent() {
  m_nCurCursor = m_nBackCursor = -1;
  LONG best = INT_MAX, latest = INT_MIN;
  for (std::size_t k = 0; k < m_aCursors.size(); ++k) {
    CMidiTrackCursor& c = m_aCursors[k];
    // Events before the span are passed over; ties go to the cursor earlier in the array.
    while (c.m_nNext != CMidiTrackCursor::kNone && c.m_lNextTime < m_lStartTime) c.Forward(m_dwGroupMask);
    if (c.m_nNext != CMidiTrackCursor::kNone && c.m_lNextTime <= m_lEndTime && c.m_lNextTime < best) {
      best = c.m_lNextTime;
      m_nCurCursor = static_cast<int>(k);
    }
    if (c.m_nPrev > 0 && c.m_lPrevTime >= m_lStartTime && c.m_lPrevTime <= m_lEndTime && c.m_lPrevTime > latest) {
      latest = c.m_lPrevTime;
      m_nBackCursor = static_cast<int>(k);
    }
  }
  m_bAtStart = m_nBackCursor < 0;
  m_bAtEnd = m_nCurCursor < 0;
}

void CMidiPlayIterator::SeekTime(LONG time) {
  for (CMidiTrackCursor& c : m_aCursors) c.PositionAt(time, m_dwGroupMask);
  m_bFirstCall = false;
  ChooseCurrent();
}

CMidiEvent* CMidiPlayIterator::Current() const {
  if (m_nCurCursor < 0) return nullptr;
  CMidiEvent* e = m_aCursors[static_cast<std::size_t>(m_nCurCursor)].NextEvent();
  if (e && m_bStop && !(e->IsNote() && !e->IsNoteOn())) return nullptr;
  return e;
}

LONG CMidiPlayIterator::CurrentOffset() const {
  return m_nCurCursor < 0 ? 0 : m_aCursors[static_cast<std::size_t>(m_nCurCursor)].m_lOffset;
}

int CMidiPlayIterator::CurrentPass() const {
  const CMidiMeasure* m = m_pMap ? m_pMap->At(m_nCurMeasure) : nullptr;
  return m && m->passCounter ? m->passCounter : 1;
}

int CMidiPlayIterator::Next() {
  if (m_bFinished) return 0;
  if (m_bFirstCall) {
    for (CMidiTrackCursor& c : m_aCursors)
      if (c.m_nNext == CMidiTrackCursor::kBeforeFirst) c.Forward(m_dwGroupMask);
    m_bFirstCall = false;
  } else if (m_nCurCursor >= 0) {
    m_aCursors[static_cast<std::size_t>(m_nCurCursor)].Forward(m_dwGroupMask);
  }
  ChooseCurrent();
  LONG t = m_nCurCursor >= 0 ? m_aCursors[static_cast<std::size_t>(m_nCurCursor)].m_lNextTime : INT_MAX;
  if (m_bFollowRepeats && m_pMap && !Walk(t)) return 0;
  return (m_nCurCursor >= 0 && m_aCursors[static_cast<std::size_t>(m_nCurCursor)].m_lNextTime <= m_lEndTime) ? 1 : 0;
}

bool CMidiPlayIterator::Walk(LONG t) {
  CMidiMeasureMap& map = *m_pMap;
  for (;;) {
    CMidiMeasure* cur = map.At(m_nCurMeasure);
    if (!cur) {
      m_bFinished = true;
      return false;
    }
    const LONG e = cur->End();
    // An event at a measure's end already belongs to the measure that follows it.
    if (e > t) return true;
    // 1. Play ends at the end of the measure that the last jump's condition names (its Fine or Coda).
    if (cur->marks & m_bStopMask) {
      m_bStoppedByMark = true;
      m_bFinished = true;
      return false;
    }
    if (++m_nMeasuresWalked > kMaxMeasuresWalked) {
      m_bFinished = true;
      return false;
    }
    const int i = m_nCurMeasure;
    RepeatEntry& top = m_aStack[static_cast<std::size_t>(m_nDepth)];
    int m = i + 1;
    bool returned = false;
    // 2. Leaving measure i.
    const bool due = m_nCurCursor >= 0 && t <= m_lEndTime;
    if (due) {
      const bool returnPoint =
          (cur->marks & kMeasureRepeatEnd) || ((cur->marks & kMeasureRepeatPrevious) && cur->passCounter >= 2);
      if (returnPoint && top.Left()) {
        m = top.measure;
        ++top.pass;
        returned = true;
      } else if (returnPoint) {
        Pop();
      }
    } else {
      const bool baseAtStart = m_nDepth == 0 && top.measure == StartMeasure();
      if (top.Left() && !baseAtStart) {
        m = top.measure;
        ++top.pass;
        returned = true;
      } else {
        // After the last event, play goes on only into a measure that jumps.
        const CMidiMeasure* next = map.At(m);
        const bool jumps = next && next->jumpTarget != kJumpNone && !(next->jumpTarget & 0x8000) &&
                           (next->jumpPass == 0 || next->jumpPass == cur->passCounter);
        if (!jumps) {
          m_bFinished = true;
          return false;
        }
      }
    }
    // 3. and 4. Arriving at measure m: a jump, or an ending not meant for this pass, sends play on elsewhere.
    bool jumped = false;
    for (int hops = 0; hops <= map.GetCount() + 1; ++hops) {
      CMidiMeasure* mm = map.At(m);
      if (!mm) break;
      const WORD target = mm->jumpTarget;
      const bool open = target != kJumpNone && !(target & 0x8000);
      if (!g_bIgnoreJumps && open && AllRepeatsDone() && (target != kTargetToCoda || (m_bStopMask & kMeasureCoda)) &&
          (mm->jumpPass == 0 || mm->jumpPass == cur->passCounter)) {
        int to = target == kTargetDS       ? map.FindFirstMarked(kMeasureSegno)
                 : target == kTargetFine   ? map.FindFirstMarked(kMeasureFine)
                 : target == kTargetToCoda ? map.FindFirstMarked(kMeasureCoda)
                 : target == kTargetDC     ? StartMeasure()
                                           : target;
        // A jump is taken once; one whose target cannot be found (or is the measure itself) is spent all the same.
        mm->jumpTarget = static_cast<WORD>(target | 0x8000);
        if (to < 0 || to >= map.GetCount() || to == m) break;
        ResetStack();
        m_bStopMask = mm->jumpConditions;
        m = to;
        jumped = true;
        continue;
      }
      // The pass of the repeat now on top: a return, a pop or a jump may have changed which one that is.
      const int pass = m_aStack[static_cast<std::size_t>(m_nDepth)].pass;
      if ((mm->marks & kMeasureVolta) && (pass < 1 || pass > 32 || !((mm->voltaPasses >> (pass - 1)) & 1))) {
        int to = map.GetCount();
        for (int k = m; k < map.GetCount(); ++k) {
          const BYTE marks = map.GetAt(k).marks;
          if (k > m && (marks & (kMeasureRepeatStart | kMeasureVolta))) {
            to = k;
            break;
          }
          if (marks & (kMeasureRepeatEnd | kMeasureRepeatPrevious)) {
            to = k + 1;
            break;
          }
        }
        if (to == m) break;
        m = to;
        jumped = true;
        continue;
      }
      break;
    }
    // 5. A repeat that starts here is pushed.
    CMidiMeasure* mm = map.At(m);
    if (mm && (mm->marks & kMeasureRepeatStart) && m != m_aStack[static_cast<std::size_t>(m_nDepth)].measure) Push(m);
    m_nPrevMeasure = i;
    if (m == i + 1 && !jumped && !returned) {
      // 6. On into the next measure; one the last jump's condition names lets only note-offs through.
      if (mm) {
        ++mm->passCounter;
        if (mm->marks & m_bStopMask) m_bStop = true;
      }
      m_nCurMeasure = m;
      continue;
    }
    // 7. After a jump or a return: every cursor stands at the target's start, later by the jump offset. The walk
    // goes on from there, so that a target measure without events of its own is walked as well.
    if (!mm) {
      m_nCurMeasure = m;
      continue;
    }
    m_lJumpOffset += mm->start - e;
    m_lJumpTime = mm->start;
    for (CMidiTrackCursor& c : m_aCursors) c.PositionAt(mm->start, m_dwGroupMask);
    ChooseCurrent();
    t = m_nCurCursor >= 0 ? m_aCursors[static_cast<std::size_t>(m_nCurCursor)].m_lNextTime : INT_MAX;
    m_nCurMeasure = map.FindByTime(mm->start);
    if (CMidiMeasure* now = map.At(m_nCurMeasure)) {
      ++now->passCounter;
      if (now->marks & m_bStopMask) m_bStop = true;
    }
  }
}

}  // namespace midi
