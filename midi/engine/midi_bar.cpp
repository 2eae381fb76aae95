// Bars and repeat bars: the parents of their measures' events, chained in their track and grouped by key.
#include <algorithm>
#include <bit>

#include "midi/engine/bar_chain.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"

namespace midi {

void CMidiBar::Pack(std::vector<BYTE>& out) const {
  CMidiEvent::Pack(out);
  pack::Put16(out, m_wNextBar);
  pack::Put16(out, m_wPrevBar);
  pack::Put16(out, m_wNextGroup);
  pack::Put16(out, m_wPrevGroup);
  pack::Put8(out, m_bClef);
  pack::Put8(out, static_cast<BYTE>(m_cKey));
  pack::Put8(out, m_bNumerator);
  pack::Put8(out, m_bDenomLog2);
  pack::Put32(out, static_cast<DWORD>(m_lDuration));
  for (BYTE b : m_abScoreKey) pack::Put8(out, b);
  for (BYTE b : m_abTemplates) pack::Put8(out, b);
  pack::Put8(out, m_bMarks);
  pack::Put8(out, m_bTrillFirst);
  pack::Put8(out, m_bTrillSecond);
  pack::Put16(out, static_cast<WORD>(m_nTrillPhase));
  pack::Put8(out, static_cast<BYTE>(m_cTrillOverhang));
  pack::Put8(out, m_bBarInfo);
  pack::Put16(out, m_wJumpFlags);
}

bool CMidiBar::UnpackFields(const BYTE* p, std::size_t n) {
  if (n < static_cast<std::size_t>(kPackedBarFields)) return false;
  if (GetClass() == MidiClass::Bar && n != static_cast<std::size_t>(kPackedBarFields)) return false;
  m_wNextBar = pack::Get16(p + kPackNextBar);
  m_wPrevBar = pack::Get16(p + kPackPrevBar);
  m_wNextGroup = pack::Get16(p + kPackNextGroup);
  m_wPrevGroup = pack::Get16(p + kPackPrevGroup);
  m_bClef = p[kPackClef];
  m_cKey = static_cast<signed char>(p[kPackKey]);
  m_bNumerator = p[kPackNumerator];
  m_bDenomLog2 = p[kPackDenomLog2];
  m_lDuration = static_cast<LONG>(pack::Get32(p + kPackDuration));
  for (int i = 0; i < 4; ++i) m_abScoreKey[static_cast<std::size_t>(i)] = p[kPackScoreKey + i];
  for (int i = 0; i < 4; ++i) m_abTemplates[static_cast<std::size_t>(i)] = p[kPackTemplates + i];
  m_bMarks = p[kPackMarks];
  m_bTrillFirst = p[kPackTrillFirst];
  m_bTrillSecond = p[kPackTrillSecond];
  m_nTrillPhase = static_cast<SHORT>(pack::Get16(p + kPackTrillPhase));
  m_cTrillOverhang = static_cast<signed char>(p[kPackTrillOverhang]);
  m_bBarInfo = p[kPackBarInfo];
  m_wJumpFlags = pack::Get16(p + kPackJumpFlags);
  // A bar in a track that takes other links or another key (undo, copying) moves the track's lookups.
  if (CMidiTrack* t = GetTrack()) t->NoteBarChainChange();
  return true;
}

void CMidiRepeatBar::Pack(std::vector<BYTE>& out) const {
  CMidiBar::Pack(out);
  pack::Put32(out, m_dwPassMask);
  pack::Put8(out, m_bRepeatFlags);
}

bool CMidiRepeatBar::UnpackFields(const BYTE* p, std::size_t n) {
  if (n != static_cast<std::size_t>(kPackedRepeatFields)) return false;
  if (!CMidiBar::UnpackFields(p, n)) return false;
  m_dwPassMask = pack::Get32(p + kPackPassMask);
  m_bRepeatFlags = p[kPackRepeatFlags];
  return true;
}

int CMidiRepeatBar::GetPassCount() const {
  int n = std::popcount(m_dwPassMask);
  if ((m_bRepeatFlags & 1) && n < 2) n = 2;
  return n;
}

int CMidiRepeatBar::GetLastPass() const {
  int n = m_dwPassMask ? 32 - std::countl_zero(m_dwPassMask) : 0;
  if ((m_bRepeatFlags & 1) && n < 2) n = 2;
  return n;
}

void CMidiRepeatBar::SetRepeatCount(int n) {
  if (n == 0) n = 1;
  if (!m_dwPassMask) return;
  int low = std::countr_zero(m_dwPassMask);
  m_dwPassMask = 0;
  for (int b = low; b < 32 && b < low + n; ++b) m_dwPassMask |= DWORD{1} << b;
}

LONG CMidiBar::GetScoreKey(BYTE* b0, BYTE* b1, BYTE* b2, BYTE* b3) const {
  if (b0) *b0 = m_abScoreKey[0];
  if (b1) *b1 = m_abScoreKey[1];
  if (b2) *b2 = m_abScoreKey[2];
  if (b3) *b3 = m_abScoreKey[3];
  return static_cast<LONG>((static_cast<DWORD>(m_abScoreKey[0]) << 24) | (static_cast<DWORD>(m_abScoreKey[1]) << 16) |
                           (static_cast<DWORD>(m_abScoreKey[2]) << 8) | m_abScoreKey[3]);
}

void CMidiBar::SetScoreKey(BYTE b0, BYTE b1, BYTE b2, BYTE b3) {
  BYTE in[4] = {b0, b1, b2, b3};
  for (int i = 0; i < 4; ++i)
    if (in[i] != 0xFF) m_abScoreKey[static_cast<std::size_t>(i)] = in[i];
  if (CMidiTrack* t = GetTrack()) t->NoteBarChainChange(PrevBar());
}

namespace {
CMidiBar* BarAt(const CMidiEvent& self, WORD h) {
  if (!h) return nullptr;
  CMidiTrack* t = self.GetTrack();
  CMidiEvent* e = t ? t->At(h) : nullptr;
  return e ? e->AsBar() : nullptr;
}
}  // namespace

CMidiBar* CMidiBar::NextBar() const { return BarAt(*this, m_wNextBar); }
CMidiBar* CMidiBar::PrevBar() const { return BarAt(*this, m_wPrevBar); }
CMidiBar* CMidiBar::NextGroup() const { return BarAt(*this, m_wNextGroup); }
CMidiBar* CMidiBar::PrevGroup() const { return BarAt(*this, m_wPrevGroup); }

WORD CMidiBar::AttachToBar(CMidiTrack& track) {
  WORD h = CMidiEvent::AttachToBar(track);
  if (!h) return 0;
  CMidiBar* bar = track.At(h)->AsBar();
  bar->m_wParent = 0;
  bar->m_wNextBar = bar->m_wPrevBar = bar->m_wNextGroup = bar->m_wPrevGroup = 0;
  ++track.m_wBarCount;
  // The items of the measure now begin at this bar.
  for (CMidiEvent* e = track.NextOf(*bar); e && !e->IsBar(); e = track.NextOf(*e)) {
    if (e->IsEndOfTrack()) continue;
    e->Reparent(bar, true, true);
  }
  CMidiBar* prev = nullptr;
  for (CMidiEvent* e = track.PrevOf(*bar); e; e = track.PrevOf(*e))
    if (e->IsBar()) {
      prev = e->AsBar();
      break;
    }
  CMidiBar* next = prev ? prev->NextBar() : (track.At(track.m_wFirstBar) ? track.At(track.m_wFirstBar)->AsBar() : nullptr);
  if (next == bar) next = nullptr;
  if (prev) {
    bar->m_bClef = static_cast<BYTE>((bar->m_bClef & 0xF0) | (prev->m_bClef & 0x0F));
    bar->m_cKey = prev->m_cKey;
    bar->m_bNumerator = prev->m_bNumerator;
    bar->m_bDenomLog2 = prev->m_bDenomLog2;
    bar->m_bMarks = static_cast<BYTE>((bar->m_bMarks & ~7) | (prev->m_bMarks & 7));
    if (prev->AbsTime() == bar->AbsTime()) bar->m_bClef = prev->m_bClef;
    bar->m_wPrevBar = prev->m_wHandle;
    prev->m_wNextBar = h;
  } else {
    track.m_wFirstBar = h;
  }
  if (next) {
    bar->m_wNextBar = next->m_wHandle;
    next->m_wPrevBar = h;
    if (next->AbsTime() == bar->AbsTime()) {
      bar->m_bClef = next->m_bClef;
      bar->m_bMarks = static_cast<BYTE>((bar->m_bMarks & ~7) | (next->m_bMarks & 7));
    }
  } else {
    track.m_wLastBar = h;
  }
  // The chain is as it was up to the new bar's predecessor.
  track.NoteBarChainChange(prev);
  track.RelinkBarGroupsAround(prev, next, h, bar->m_abScoreKey[1], true);
  return h;
}

void CMidiBar::Detach(CMidiTrack& track, bool moveEvents) {
  CMidiBar* prev = PrevBar();
  CMidiBar* next = NextBar();
  track.NoteBarChainChange(prev);
  if (moveEvents) {
    for (CMidiEvent* e = track.NextOf(*this); e && !e->IsBar(); e = track.NextOf(*e)) {
      if (e->GetParentHandle() == m_wHandle) e->Reparent(prev, true, true);
    }
  }
  if (prev) prev->m_wNextBar = next ? next->m_wHandle : 0;
  else track.m_wFirstBar = next ? next->m_wHandle : 0;
  if (next) next->m_wPrevBar = prev ? prev->m_wHandle : 0;
  else track.m_wLastBar = prev ? prev->m_wHandle : 0;
  m_wNextBar = m_wPrevBar = m_wNextGroup = m_wPrevGroup = 0;
  if (track.m_wBarCount) --track.m_wBarCount;
  // Leave the chains before the group heads are worked out again.
  track.RelinkBarGroupsAround(prev, next, m_wHandle, m_abScoreKey[1], false);
}

int CMidiBar::DeleteWithUndo(CMidiTrack* track, bool notify, void* view) {
  if (!track) track = GetTrack();
  if (track && m_wHandle && track->At(m_wHandle) == this) Detach(*track, true);
  return CMidiEvent::DeleteWithUndo(track, notify, view);
}

LONG CMidiBar::MoveBar(LONG newTime) {
  CMidiTrack* t = GetTrack();
  if (!t) return 0;
  if (newTime < 0) newTime = 0;
  LONG d = newTime - AbsTime();
  if (d == 0) return 0;
  if (d < 0) {
    // Crescendo markers of the previous measure that would now lie after this bar follow it.
    CMidiBar* prev = PrevBar();
    std::vector<WORD> markers;
    for (CMidiEvent* e = prev ? t->NextOf(*prev) : t->First(); e && e != this; e = t->NextOf(*e))
      if (e->GetClass() == MidiClass::Crescendo && e->AbsTime() > newTime) markers.push_back(e->m_wHandle);
    for (WORD h : markers) {
      CMidiEvent* e = t->At(h);
      e->UndoRecordChange(nullptr);
      // A marker stays in its own measure: it moves back no further than the bar that holds it.
      LONG floor = prev ? prev->AbsTime() : 0;
      if (CMidiEvent* own = t->At(e->GetParentHandle()); own && own->IsBar()) floor = own->AbsTime();
      e->SetEventTime(std::max(e->AbsTime() + d, floor));
      t->RepositionEvent(h);
    }
  }
  UndoRecordChange(nullptr);
  SetEventTime(newTime);
  std::vector<WORD> moved{m_wHandle};
  for (CMidiBar* b = NextBar(); b; b = b->NextBar()) {
    b->UndoRecordChange(nullptr);
    b->SetEventTime(b->AbsTime() + d);
    moved.push_back(b->m_wHandle);
  }
  if (d > 0)
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) t->RepositionEvent(*it);
  else
    for (WORD h : moved) t->RepositionEvent(h);
  // Items of earlier measures that now stand past this bar did not move with it. A note-off may sound on into a
  // later measure, so it only goes back to time order; anything else now belongs to the measure that holds its
  // time. The last of them goes first, so that each one moves past items already in order.
  std::vector<WORD> stray;
  for (CMidiEvent* e = t->NextOf(*this); e; e = t->NextOf(*e))
    if (!e->IsBar() && !e->IsEndOfTrack() && e->GetParentHandle() &&
        std::find(moved.begin(), moved.end(), e->GetParentHandle()) == moved.end())
      stray.push_back(e->m_wHandle);
  for (auto it = stray.rbegin(); it != stray.rend(); ++it) {
    t->RepositionEvent(*it);
    CMidiEvent* e = t->At(*it);
    if (e->IsNote() && !e->IsNoteOn()) continue;
    CMidiEvent* holder = t->PrevOf(*e);
    while (holder && !holder->IsBar()) holder = t->PrevOf(*holder);
    if (holder) e->Reparent(holder->AsBar(), true, true);
  }
  t->RestoreTimeOrder(m_wHandle);
  return d;
}

int CMidiBar::SetBarScorePos(SHORT pos) {
  SHORT change = static_cast<SHORT>(pos - GetAbsScorePos());
  if (change == 0) return 0;
  UndoRecordChange(nullptr);
  m_nScorePos = static_cast<SHORT>(m_nScorePos + change);
  for (CMidiBar* b = NextBar(); b && b->SameKey012(*this); b = b->NextBar()) {
    b->UndoRecordChange(nullptr);
    b->m_nScorePos = static_cast<SHORT>(b->m_nScorePos + change);
  }
  return change;
}

LONG CMidiBar::GetGapToNeighbour(bool before) const {
  CMidiTrack* t = GetTrack();
  CMidiBar* other = before ? PrevBar() : NextBar();
  if (!t || !other) return INT_MAX;
  const CMidiBar* first = before ? other : this;
  const CMidiBar* second = before ? this : other;
  bool holdsItem = false;
  for (CMidiEvent* e = t->NextOf(*first); e && e != second; e = t->NextOf(*e))
    if (!e->IsBar()) {
      holdsItem = true;
      break;
    }
  LONG gap = second->AbsTime() - first->AbsTime();
  if (holdsItem) return gap;
  if (gap == 0 && (first->m_lDuration > 0 || !first->SameKey012(*second))) return gap;
  return INT_MAX;
}

// ---------------------------------------------------------------------------------------------------------------
// Identifiers and lookups.
namespace {
CMidiBar* FirstBar(CMidiTrack& t) {
  CMidiEvent* e = t.At(t.m_wFirstBar);
  return e ? e->AsBar() : nullptr;
}
CMidiBar* NextBarOf(CMidiTrack& t, const CMidiBar& b) { return BarOf(t, b.m_wNextBar); }
CMidiBar* NextGroupOf(CMidiTrack& t, const CMidiBar& b) { return BarOf(t, b.m_wNextGroup); }
// The first group head that can hold a bar of the page: the page's first bar when the page has a head slot (none
// when the page has no bar), else the chain's first bar.
CMidiBar* FirstGroupOfPage(CMidiTrack& t, BYTE page) {
  if (page < kPageHeads) return BarOf(t, t.m_aPageFirstBars[page]);
  return FirstBar(t);
}
}  // namespace

LONG GetBarId(CMidiTrack& track, WORD handle) {
  if (handle == 0) return 0;
  if (handle == 0xFFFF) return -1;
  CMidiEvent* e = track.At(handle);
  CMidiBar* b = e ? e->AsBar() : nullptr;
  if (!b) return 0;
  int ordinal = 1;
  for (CMidiBar* p = BarOf(track, b->m_wPrevBar); p && p->SameKey012(*b); p = BarOf(track, p->m_wPrevBar)) ++ordinal;
  return static_cast<LONG>((Key012(*b) << 8) | static_cast<DWORD>(ordinal & 0xFF));
}

WORD FindBarById(CMidiTrack& track, LONG id) {
  if (id == -1) return 0xFFFF;
  int ordinal = id & 0xFF;
  if (ordinal == 0) return 0;
  DWORD key = static_cast<DWORD>(id) >> 8;
  BYTE b1 = static_cast<BYTE>(key >> 8);
  CMidiBar* b = b1 < kPageHeads ? (track.At(track.m_aPageFirstBars[b1]) ? track.At(track.m_aPageFirstBars[b1])->AsBar() : nullptr) : FirstBar(track);
  if (!b) b = FirstBar(track);
  int count = 0;
  for (; b; b = NextBarOf(track, *b)) {
    if (Key012(*b) == key) {
      if (++count == ordinal) return b->m_wHandle;
    } else if (count > 0) {
      break;  // the run of bars with this key has ended
    }
  }
  return 0;
}

WORD FindBarAtOrAfterId(CMidiTrack& track, LONG id) {
  // The answer is the chain's first bar whose key and ordinal in its run of that key rank at least as the id's.
  const auto rank = [](DWORD key, int ordinal) {
    return (static_cast<unsigned long long>(key) << 32) | static_cast<unsigned>(ordinal);
  };
  const unsigned long long want = rank(static_cast<DWORD>(id) >> 8, id & 0xFF);
  // A converter asks for the bars of one system in turn on every track: the walk begins at the run where the last
  // answer stood when every bar before that run ranks below the question.
  CMidiTrack::BarRunPlace& place = track.m_atOrAfterPlace;
  CMidiBar* b = nullptr;
  unsigned long long passed = 0;  // the highest rank of the bars before b
  if (place.bar && place.changes == track.m_dwBarChainChanges && want > place.highestBefore) {
    b = BarOf(track, place.bar);
    passed = place.highestBefore;
  }
  if (!b) {
    b = FirstBar(track);
    passed = 0;
  }
  WORD found = 0;
  int ordinal = 0;
  CMidiBar* prev = nullptr;
  CMidiBar* runStart = nullptr;
  unsigned long long beforeRun = 0;
  for (; b; b = NextBarOf(track, *b)) {
    ordinal = (prev && prev->SameKey012(*b)) ? ordinal + 1 : 1;
    prev = b;
    if (ordinal == 1) {
      runStart = b;
      beforeRun = passed;
    }
    const unsigned long long r = rank(Key012(*b), ordinal);
    if (r >= want) {
      found = b->m_wHandle;
      break;
    }
    passed = std::max(passed, r);
  }
  if (runStart) place = {track.m_dwBarChainChanges, runStart->m_wHandle, beforeRun};
  return found;
}

int CountBarsInGroup(CMidiTrack& track, LONG id) {
  BYTE b1 = static_cast<BYTE>(static_cast<DWORD>(id) >> 16), b2 = static_cast<BYTE>(static_cast<DWORD>(id) >> 8);
  // The bars of one page and system stand in runs that begin at group heads; only the matching runs are counted.
  int n = 0;
  for (CMidiBar* head = FirstGroupOfPage(track, b1); head; head = NextGroupOf(track, *head)) {
    if (head->m_abScoreKey[1] != b1 || head->m_abScoreKey[2] != b2) continue;
    for (CMidiBar* b = head; b && b->SameGroup(*head); b = NextBarOf(track, *b)) ++n;
  }
  return n;
}

WORD FindBarAtTime(CMidiTrack& track, LONG time) {
  WORD found = 0;
  for (CMidiBar* b = FirstBar(track); b && b->AbsTime() <= time; b = b->NextBar()) found = b->m_wHandle;
  return found;
}

void ClearMeasureContents(CMidiTrack& track, WORD start, WORD lastBar, int filter) {
  if (start && !track.At(start)) return;
  CMidiEvent* e = start ? track.NextOf(*track.At(start)) : track.First();
  CMidiBar* current = start ? track.At(start)->AsBar() : nullptr;
  int currentKey3 = (filter >= 0 && current) ? current->m_abScoreKey[3] : -1;
  while (e) {
    if (e->IsEndOfTrack()) break;
    if (e->IsBar()) {
      if (!lastBar || e->m_wHandle == lastBar) break;
      current = e->AsBar();
      currentKey3 = filter >= 0 ? current->m_abScoreKey[3] : -1;
    }
    const WORD h = e->m_wHandle;
    if (e->IsNote() && e->IsNoteOff() && current && e->GetParentHandle() != current->m_wHandle) {
      WORD next = track.m_events.GetNext(h);
      track.RepositionEvent(h);
      e = track.At(next);
    } else if (currentKey3 == filter || e->IsMetaType(kMetaTimeSig)) {
      // Deleting takes at most this item and later ones (a note-on's note-off), never the one before it.
      WORD anchor = track.m_events.GetPrev(h);
      if (e == current) current = current->PrevBar();
      e->DeleteWithUndo(&track, true, nullptr);
      e = anchor ? track.NextOf(*track.At(anchor)) : track.First();
    } else {
      e = track.NextOf(*e);
    }
  }
}

void FindBarsOfStave(CMidiTrack& track, BYTE b0, BYTE b1, BYTE b2, WORD* before, WORD* after, LONG* time, bool remove) {
  DWORD want = (static_cast<DWORD>(b0) << 16) | (static_cast<DWORD>(b1) << 8) | b2;
  CMidiBar* firstMatch = nullptr;
  CMidiBar* lastMatch = nullptr;
  CMidiBar* next = nullptr;
  // Only the runs of the page and system can hold the stave's bars; the bar after a run heads another group.
  for (CMidiBar* head = FirstGroupOfPage(track, b1); head; head = NextGroupOf(track, *head)) {
    if (head->m_abScoreKey[1] != b1 || head->m_abScoreKey[2] != b2) continue;
    CMidiBar* b = head;
    for (; b && b->SameGroup(*head); b = NextBarOf(track, *b)) {
      if (Key012(*b) == want) {
        if (!firstMatch) firstMatch = b;
        lastMatch = b;
      } else if (firstMatch && !next) {
        next = b;
      }
    }
    if (firstMatch && !next) next = b;
  }
  // The bar before the stave's first bar; with none of its bars, the chain's last bar.
  CMidiBar* last = firstMatch ? firstMatch->PrevBar() : BarOf(track, track.m_wLastBar);
  if (before) *before = last ? last->m_wHandle : 0;
  if (after) *after = next ? next->m_wHandle : 0;
  if (time) {
    CMidiEvent* follow = lastMatch ? track.NextOf(*lastMatch) : nullptr;
    LONG t = 0;
    if (follow) t = follow->AbsTime();
    else if (lastMatch) t = g_pCurMidDoc ? g_pCurMidDoc->GetSongLength() : 0;
    else if (last) t = last->AbsTime();
    else if (next) t = next->AbsTime();
    *time = t;
  }
  if (remove && firstMatch) {
    WORD firstH = firstMatch->m_wHandle, lastH = lastMatch->m_wHandle;
    if (firstH != lastH) ClearMeasureContents(track, firstH, lastH, -1);
    if (CMidiEvent* l = track.At(lastH); l && firstH != lastH) l->DeleteWithUndo(&track, true, nullptr);
    if (CMidiEvent* f = track.At(firstH)) f->DeleteWithUndo(&track, true, nullptr);
  }
}

}  // namespace midi
