/*
 * Gives events their common behaviour: a packed form, a place in a track and under a bar,
 * selection, insertion, deletion, undo and base file input and output. Events refer to track, bar
 * and selection by index or handle and look them up through the current document, so without a
 * document most of this does nothing. An event under a bar stores its time and score position
 * relative to that bar, and changes of parent have to convert them. Edits record undo, update the
 * track's counts and then tell the views; the UndoApply methods replay such records with handles
 * unchanged.
 */
#include "midi/engine/midi_object.h"

#include "midi/engine/bar_chain.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_io.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/undo_list.h"

namespace midi {

namespace pack {
void Put8(std::vector<BYTE>& o, BYTE v) { o.push_back(v); }
// Low byte first, on any machine, to match the reading side.
void Put16(std::vector<BYTE>& o, WORD v) {
  o.push_back(LOBYTE(v));
  o.push_back(HIBYTE(v));
}
void Put32(std::vector<BYTE>& o, DWORD v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<BYTE>(v >> (8 * i)));
}
}  // namespace pack

namespace {
CMidDoc* Doc() { return g_pCurMidDoc; }
// Answers null while undo is off, which turns the recording methods below into no-ops. Without a
// given list it picks the song's undo list and empties redo, because a new action makes the undone
// steps invalid.
CMidiUndoList* TargetList(CMidiUndoList* list) {
  CMidDoc* doc = Doc();
  if (!doc || !doc->m_bUndoEnabled) return nullptr;
  if (list) return list;
  doc->Song().m_redo.ClearEventList();  // a new user action
  return &doc->Song().m_undo;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Packed form.
void CMidiEvent::Pack(std::vector<BYTE>& out) const {
  pack::Put8(out, static_cast<BYTE>(GetClass()));
  pack::Put8(out, m_bStatus);
  pack::Put32(out, static_cast<DWORD>(m_lTime));
  pack::Put8(out, static_cast<BYTE>(m_cTrack));
  pack::Put16(out, m_wHandle);
  pack::Put16(out, m_wSelHandle);
  pack::Put16(out, m_wParent);
  pack::Put16(out, static_cast<WORD>(m_nScorePos));
}

void CMidiEvent::UnpackEventPart(const BYTE* p) {
  m_bStatus = p[kPackStatus];
  m_lTime = static_cast<LONG>(pack::Get32(p + kPackTime));
  m_cTrack = static_cast<signed char>(p[kPackTrack]);
  m_wHandle = pack::Get16(p + kPackHandle);
  m_wSelHandle = pack::Get16(p + kPackSelHandle);
  m_wParent = pack::Get16(p + kPackParent);
  m_nScorePos = static_cast<SHORT>(pack::Get16(p + kPackScorePos));
}

// The base class has no fields of its own, so any extra byte marks a malformed form.
bool CMidiEvent::UnpackFields(const BYTE*, std::size_t n) { return n == 0; }

CMidiEvent* CMidiEvent::Clone() const { return new (std::nothrow) CMidiEvent(*this); }

// Goes through the packed form, so handles, track and parent are copied as well; callers that need
// the old placement must save it first.
void CMidiEvent::CopyFrom(const CMidiEvent& source) {
  std::vector<BYTE> bytes;
  source.Pack(bytes);
  CopyFromPacked(bytes);
}

bool CMidiEvent::CopyFromPacked(const std::vector<BYTE>& bytes) {
  if (bytes.size() < static_cast<std::size_t>(kPackedEventSize)) return false;
  // Between different classes only the common part is taken over, and the class fields stay as
  // they are.
  if (bytes[kPackClass] == static_cast<BYTE>(GetClass())) {
    // Check the class part first so that a malformed form changes nothing.
    std::unique_ptr<CMidiEvent> probe = UnpackEvent(bytes);
    if (!probe) return false;
    UnpackFields(bytes.data() + kPackedEventSize, bytes.size() - kPackedEventSize);
  }
  UnpackEventPart(bytes.data());
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Track and list queries.
CMidiTrack* CMidiEvent::GetTrack() const {
  CMidDoc* doc = Doc();
  return doc ? doc->Song().GetTrack(m_cTrack) : nullptr;
}

CMidiEvent* CMidiEvent::GetAtHandle(int trackIndex, WORD handle) {
  CMidDoc* doc = Doc();
  CMidiTrack* t = doc ? doc->Song().GetTrack(trackIndex) : nullptr;
  return t ? t->At(handle) : nullptr;
}

WORD CMidiEvent::GetHandle(int) const { return m_wHandle; }
WORD CMidiEvent::GetNext() const {
  CMidiTrack* t = GetTrack();
  return t ? t->m_events.GetNext(m_wHandle) : 0;
}
WORD CMidiEvent::GetPrev() const {
  CMidiTrack* t = GetTrack();
  return t ? t->m_events.GetPrev(m_wHandle) : 0;
}

void CMidiEvent::GetExtent(MidiRect& r) const {
  r = MidiRect{};
  r.left = r.right = AbsTime();
}

CMidiBar* CMidiEvent::GetParent() const {
  if (!m_wParent) return nullptr;
  CMidiTrack* t = GetTrack();
  // The parent handle is looked up in this event's own track, so a bar and its items must share a
  // track.
  CMidiEvent* p = t ? t->At(m_wParent) : nullptr;
  return p ? p->AsBar() : nullptr;
}

// A bar is recognised by its status value, while notes and meta events are recognised by their
// class.
CMidiBar* CMidiEvent::AsBar() { return m_bStatus == kKindBar ? static_cast<CMidiBar*>(this) : nullptr; }
CMidiNote* CMidiEvent::AsNote() { return GetClass() == MidiClass::Note ? static_cast<CMidiNote*>(this) : nullptr; }
CMidiMetaEvent* CMidiEvent::AsMeta() { return GetClass() == MidiClass::Meta ? static_cast<CMidiMetaEvent*>(this) : nullptr; }

// The time that m_lTime counts from: 0 without a bar, a fixed base if the event has one, else the
// bar's own time. An item at 2000 under a bar at 1920 stores 80.
LONG CMidiEvent::GetBaseTime() const {
  CMidiBar* parent = GetParent();
  if (!parent) return 0;
  if (GetFixedBaseTime() != INT_MAX) return GetFixedBaseTime();
  return parent->AbsTime();
}

SHORT CMidiEvent::GetBaseScorePos() const {
  CMidiBar* parent = GetParent();
  if (!parent) return 0;
  // Bars can themselves have a parent, so the positions add up along the chain.
  return static_cast<SHORT>(parent->GetBaseScorePos() + parent->m_nScorePos);
}

// Takes an absolute time, raises a negative one to 0 and stores it relative to the base. The
// parent must already be set. The song grows when the time lies past its end.
void CMidiEvent::SetEventTime(LONG t, bool notify) {
  if (t < 0) t = 0;
  m_lTime = t - GetBaseTime();
  CMidDoc* doc = Doc();
  if (doc && t > doc->GetSongLength()) doc->SetSongLength(t, true, notify, nullptr);
}

// The score key belongs to the bar; -1 means that the event has none.
LONG CMidiEvent::GetScoreKey(BYTE* b0, BYTE* b1, BYTE* b2, BYTE* b3) const {
  CMidiBar* parent = GetParent();
  if (!parent) return -1;
  return parent->GetScoreKey(b0, b1, b2, b3);
}

void CMidiEvent::SetScoreKey(BYTE b0, BYTE b1, BYTE b2, BYTE b3) {
  if (CMidiBar* parent = GetParent()) parent->SetScoreKey(b0, b1, b2, b3);
}

void CMidiEvent::Reparent(CMidiBar* bar, bool recordUndo, bool keepAbsolute) {
  WORD target = bar ? bar->m_wHandle : 0;
  if (target == m_wParent) return;
  if (recordUndo) UndoRecordChange(nullptr);
  if (keepAbsolute) {
    // Both absolute values are read before the parent changes, since their base changes with it.
    // An item at 2000 moved from a bar at 1920 to one at 1900 goes from 80 to 100. Without
    // keepAbsolute the 80 stays and the item shifts.
    LONG t = AbsTime();
    SHORT pos = GetAbsScorePos();
    m_wParent = target;
    SetEventTime(t);
    m_nScorePos = static_cast<SHORT>(pos - GetBaseScorePos());
  } else {
    m_wParent = target;
  }
}

void CMidiEvent::DetachFromBar() {
  // The absolute time has to be read while the parent is still set.
  LONG t = AbsTime();
  m_wParent = 0;
  m_lTime = t < 0 ? 0 : t;
  m_wSelHandle = 0;
  m_nScorePos = 0;
}

void CMidiEvent::CopyPlacement(CMidiEvent& target) const {
  target.m_cTrack = m_cTrack;
  target.m_wHandle = m_wHandle;
  target.m_wSelHandle = m_wSelHandle;
  target.m_wParent = m_wParent;
  // The score position is stored absolute, unlike in a listed event, so the target serves only as
  // a holder for RestorePlacement.
  target.m_nScorePos = GetAbsScorePos();
}

void CMidiEvent::RestorePlacement(const CMidiEvent& source) {
  m_cTrack = source.m_cTrack;
  m_wHandle = source.m_wHandle;
  m_wSelHandle = source.m_wSelHandle;
  m_nScorePos = source.m_nScorePos;  // absolute while this event has no parent
  // Expects the caller to have cleared the parent and set an absolute time; both values then
  // become relative to the restored bar.
  if (source.m_wParent != m_wParent) {
    LONG t = AbsTime();
    SHORT pos = GetAbsScorePos();
    m_wParent = source.m_wParent;
    SetEventTime(t);
    m_nScorePos = static_cast<SHORT>(pos - GetBaseScorePos());
  }
}

CMidiEvent* CMidiEvent::FindSameAtSameTime(bool last) {
  CMidiTrack* t = GetTrack();
  if (!t) return nullptr;
  LONG time = AbsTime();
  CMidiEvent* found = nullptr;
  // The walk begins at this event and goes forward only, so earlier items at the same time are not
  // seen.
  for (CMidiEvent* e = this; e && e->AbsTime() == time; e = t->NextOf(*e)) {
    if (IsSameSlot(*e)) {
      found = e;
      if (!last) break;
    }
  }
  return found;
}

void CMidiEvent::ResortInTrack() {
  if (CMidiTrack* t = GetTrack()) t->RepositionEvent(m_wHandle);
}

LONG CMidiEvent::SnapToGrid(LONG time, LONG origin, LONG step) {
  if (step == 0) {
    CMidDoc* doc = Doc();
    if (!doc || !doc->m_bGridOn || doc->m_lGridStep == 0) return time;
    step = doc->m_lGridStep;
  }
  // Rounds to the nearest step from origin: with step 96 and origin 0, 150 gives 198 / 96 = 2 and
  // so 192, while 140 gives 96. A step of 0 means the document's grid, or no change when the grid
  // is off.
  return origin + step * ((step / 2 + time - origin) / step);
}

// ---------------------------------------------------------------------------------------------------------------
// Views and selection.
void CMidiEvent::NotifyViews(int hint, void* view, LONG value) {
  CMidDoc* doc = Doc();
  if (!doc) return;
  MidiHintRecord r;
  r.event = this;
  r.track = m_cTrack;
  r.value = value;
  r.hasValue = value != 0;
  r.count = 1;
  doc->UpdateViews(view, hint, &r);
  // Selecting is no edit, so it does not mark the document as modified.
  if (hint != kHintSelection) doc->SetModifiedFlag();
}

void CMidiEvent::LeaveSelection() {
  CMidDoc* doc = Doc();
  if (m_wSelHandle && doc) doc->Song().m_selection.RemoveAt(m_wSelHandle);
}

void CMidiEvent::Select(bool on, bool notify, void* view) {
  CMidDoc* doc = Doc();
  if (!doc) return;
  CMidiSong& song = doc->Song();
  if (on) {
    // A nonzero selection handle means already selected. Code that copies or restores events must
    // clear a stale handle first, or selecting does nothing.
    if (m_wSelHandle) return;
    WORD h = song.AddToSelection(this);
    if (!h) return;
    m_wSelHandle = h;
    if (notify) NotifyViews(kHintSelection, view, 0);
    // The caret follows the selection only while no time range is marked. It moves for the first
    // selected event or for one earlier than the caret. Where no measure is found, t is its own
    // origin and stays unsnapped.
    if (doc->m_lSelStart >= doc->m_lSelEnd) {
      LONG t = AbsTime();
      if (song.SelectionCount() == 1 || t < doc->m_lSelStart) {
        LONG origin = doc->MeasureStartAt(t);
        LONG caret = SnapToGrid(t, origin < 0 ? t : origin, 0);
        doc->m_lSelStart = doc->m_lSelEnd = caret;
      }
    }
  } else {
    if (!m_wSelHandle) return;
    song.RemoveFromSelection(this);
    m_wSelHandle = 0;
    if (notify) NotifyViews(kHintSelection, view, 0);
    // If the caret stood at this event, it moves to the start of what is still selected.
    if (doc->m_lSelStart >= doc->m_lSelEnd && doc->m_lSelStart == AbsTime() && song.SelectionCount() > 0) {
      LONG s, e;
      song.GetSelectionExtent(s, e);
      if (s < e) doc->m_lSelStart = doc->m_lSelEnd = s;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Insertion and deletion.
WORD CMidiEvent::AdoptIntoTrack(CMidiTrack& track, bool after, WORD handle) {
  if (handle == 0xFFFF) handle = 0;
  WORD h = after ? track.m_events.InsertAfter(handle, this) : track.m_events.InsertBefore(handle, this);
  if (!h) {
    delete this;
    return 0;
  }
  track.CountListedItem(*this, 1);
  m_wHandle = h;
  m_cTrack = track.m_cIndex;
  return h;
}

WORD CMidiEvent::InsertCloneIntoTrack(CMidiTrack& track, bool after, WORD handle) {
  CMidiEvent* copy = Clone();
  if (!copy) return 0;  // out of memory: the track stays unchanged
  return copy->AdoptIntoTrack(track, after, handle);
}

WORD CMidiEvent::LinkCloneIntoTrack(CMidiTrack& track, bool after, WORD handle) {
  CMidiEvent* copy = Clone();
  if (!copy) return 0;
  // The qualified call runs the base version even for a derived class, so only the linking happens
  // here and InsertByTime calls OnJoinTrack itself.
  return copy->CMidiEvent::AdoptIntoTrack(track, after, handle);
}

// Inserts a copy at this event's time and leaves the object itself with the caller. Forward search
// puts it before the first item at that time or later, backward search after the last item at that
// time or earlier. With replace, an item of the same slot at that time takes over the contents
// instead, and further matches are deleted.
WORD CMidiEvent::InsertByTime(CMidiTrack& track, bool forward, bool replace, WORD startHandle, LONG, bool select,
                              bool notify) {
  CMidDoc* doc = Doc();
  if (!doc) return 0;
  CMidiSong& song = doc->Song();
  if (select) song.ClearSelection();
  LONG t = m_lTime < 0 ? 0 : m_lTime;
  m_lTime = t;
  // An end of track at or before the new time moves along, so it still closes the track.
  if (CMidiEvent* last = track.Last(); last && last->IsEndOfTrack() && last->AbsTime() <= t) {
    last->SetEventTime(t, false);
  }
  if (t > doc->GetSongLength()) doc->SetSongLength(t, false, false, nullptr);
  if (startHandle == 0xFFFF) startHandle = 0;

  // A bar is no end of track, and no item takes a bar's slot: the walks pass over the bars at the time (every
  // empty measure of a score puts one there) without asking them.
  auto timeOf = [](CMidiEvent* e) { return e->m_bStatus != kKindBar && e->IsEndOfTrack() ? INT_MAX : e->AbsTime(); };
  CMidiEvent* pos = nullptr;    // insert before (forward) or after (backward) this item
  CMidiEvent* match = nullptr;  // with replace: the last matching item at this time
  // The track counts its names: once the walk has met all of them no later item can match, and the rest of the
  // time's items (every bar of a score stands at time 0 with the name) need not be looked at.
  const int allMatches = replace && IsMetaType(kMetaTrackName) ? track.m_wTrackNameItems : -1;
  int matches = 0;
  if (forward) {
    CMidiEvent* e = startHandle ? track.At(track.m_events.GetNext(startHandle)) : track.First();
    for (; e; e = track.NextOf(*e)) {
      LONG et = timeOf(e);
      if (!pos) {
        if (et < t) continue;
        pos = e;
        if (!replace) break;
      }
      if (et != t) break;
      if (e->m_bStatus != kKindBar && IsSameSlot(*e)) {
        CMidiEvent* earlier = match;
        match = e;
        if (earlier) {
          // The insertion point must not refer to an item that is about to be deleted.
          if (earlier == pos) pos = nullptr;
          earlier->DeleteWithUndo(&track, notify, nullptr);
        }
        if (++matches == allMatches) break;
      }
    }
  } else {
    CMidiEvent* e = startHandle ? track.At(track.m_events.GetPrev(startHandle)) : track.Last();
    while (e) {
      LONG et = timeOf(e);
      // The neighbour is fetched first because e may be deleted below.
      CMidiEvent* prev = track.PrevOf(*e);
      if (!pos) {
        if (et > t) {
          e = prev;
          continue;
        }
        pos = e;
        if (!replace) break;
      }
      if (et != t) break;
      if (IsSameSlot(*e)) {
        if (!match) {
          match = e;
        } else {
          // Only the later of two matches stays.
          if (e == pos) pos = nullptr;
          e->DeleteWithUndo(&track, notify, nullptr);
          e = prev;
          continue;
        }
      }
      if (e->IsBar()) break;
      e = prev;
    }
  }

  if (replace && match) {
    // CopyFrom overwrites handle, bar and selection with those of this event, so the match's own
    // placement is kept aside and put back.
    CMidiEvent placement;
    match->CopyPlacement(placement);
    match->OnLeaveTrack(&track);
    // The undo record has to be made while the old contents are still there.
    match->UndoRecordChange(nullptr);
    // The item leaves the counts with its old contents and enters them with the new ones, since
    // the two may count differently.
    track.CountListedItem(*match, -1);
    match->CopyFrom(*this);
    track.CountListedItem(*match, 1);
    match->m_wParent = 0;
    match->m_lTime = t;
    match->RestorePlacement(placement);
    match->m_cTrack = track.m_cIndex;
    match->OnJoinTrack(&track);
    if (select) {
      match->m_wSelHandle = 0;
      match->Select(true, false, nullptr);
    }
    doc->SetModifiedFlag();
    if (notify) match->NotifyViews(kHintChanged, nullptr, 0);
    return match->m_wHandle;
  }

  // The plain link: joining the track below does the counting.
  WORD h;
  if (forward) h = LinkCloneIntoTrack(track, false, pos ? pos->m_wHandle : 0);
  else h = LinkCloneIntoTrack(track, true, pos ? pos->m_wHandle : 0);
  if (!h) return 0;
  CMidiEvent* copy = track.At(h);
  // The clone carries the selection handle of its source, which would make Select return at once.
  copy->m_wSelHandle = 0;
  copy->OnJoinTrack(&track);
  if (select) copy->Select(true, false, nullptr);
  // Recorded only now, when the copy has its handle and has joined the track.
  copy->UndoRecordInsert(nullptr);
  doc->SetModifiedFlag();
  if (notify) copy->NotifyViews(kHintInserted, nullptr, 0);
  return h;
}

WORD CMidiEvent::AttachToBar(CMidiTrack& track) {
  LONG t = AbsTime();
  // The lowest byte of the score key is left out of the comparison. Without a bar the key is -1,
  // which becomes 0xFFFFFF, so no three-byte bar key at the same time ranks above it.
  DWORD key = static_cast<DWORD>(GetScoreKey(nullptr, nullptr, nullptr, nullptr)) >> 8;
  CMidiBar* after = nullptr;
  CMidiBar* before = nullptr;
  // Bars stand in time order along the chain, so none before the first bar at this time or later can come after
  // the new item: the item goes before the first bar of that trailing run that it precedes, found in one walk
  // back from the last bar (items of a conversion go in at the end of a track, where this is a step or two and a
  // walk from the first bar is the whole chain).
  CMidiBar* last = BarOf(track, track.m_wLastBar);
  // The usual case when appending: the last bar lies earlier, so it becomes the parent and no walk
  // is needed.
  if (last && last->AbsTime() < t) {
    before = last;
  } else if (last) {
    for (CMidiBar* b = last; b && b->AbsTime() >= t; b = BarOf(track, b->m_wPrevBar)) {
      const LONG bt = b->AbsTime();
      const DWORD bkey = Key012(*b);
      if (bt > t || (bt == t && key < bkey) || (bt == t && key == bkey && b->m_wHandle == m_wHandle && m_wHandle))
        after = b;
    }
    before = after ? BarOf(track, after->m_wPrevBar) : last;
  }
  // Outside a track the insertion works on the absolute time.
  m_lTime = t;
  m_wParent = 0;
  // The search runs backward from just before the following bar, which keeps the new item in front
  // of that bar even at equal times.
  WORD h = InsertByTime(track, false, false, after ? after->m_wHandle : 0, 0, false, true);
  if (!h) return 0;
  // A bar is only placed here; other items are hung under the bar before them with their absolute
  // time kept.
  if (!IsBar()) {
    CMidiEvent* copy = track.At(h);
    if (copy) copy->Reparent(before, false, true);
  }
  return h;
}

// Answers the last match met before the walk passes time. Forward with time 480 and matches at 0,
// 240 and 960 it finds the one at 240; with exact it answers 0, as 240 is not 480.
WORD CMidiEvent::FindMatchingEvent(CMidiTrack& track, bool forward, bool exact, LONG time, WORD startHandle) const {
  // A negative time without exact means no limit in the direction of the walk; with exact it means
  // the time of the starting event.
  if (time < 0 && !exact) time = forward ? 0x7FFFFFFE : 0;
  if (startHandle == 0xFFFF) startHandle = 0;
  CMidiEvent* e = startHandle ? track.At(startHandle) : (forward ? track.First() : track.Last());
  if (!e) return 0;
  if (time == INT_MAX || time < 0) time = e->AbsTime();
  WORD found = 0;
  LONG foundTime = 0;
  for (; e; e = forward ? track.NextOf(*e) : track.PrevOf(*e)) {
    LONG et = e->AbsTime();
    if (forward ? et > time : et < time) break;
    if (IsSameSlot(*e)) {
      found = e->m_wHandle;
      foundTime = et;
    }
  }
  if (found && exact && foundTime != time) return 0;
  return found;
}

// After a result of 1 the undo list holds the object; after 0 it has been deleted. The caller must
// not use the event after a 0.
int CMidiEvent::DeleteWithUndo(CMidiTrack* track, bool notify, void* view) {
  if (!track) track = GetTrack();
  if (!track || !m_wHandle || track->At(m_wHandle) != this) {
    delete this;
    return 0;
  }
  CMidDoc* doc = Doc();
  // Recorded before the event is unlinked, while its handle and neighbours still describe where it
  // stood.
  bool kept = UndoRecordRemove(nullptr) != nullptr;
  Select(false, false, view);
  OnLeaveTrack(track);
  track->m_events.RemoveAt(m_wHandle);
  track->CountListedItem(*this, -1);
  if (notify) NotifyViews(kHintDeleted, view, 0);
  if (doc) doc->SetModifiedFlag();
  LeaveSelection();
  if (kept) return 1;
  delete this;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Undo hooks.
CMidiEvent* CMidiEvent::UndoRecordInsert(CMidiUndoList* list) {
  CMidiUndoList* l = TargetList(list);
  if (!l) return nullptr;
  return l->RecordInsertion(*this) ? this : nullptr;
}

CMidiEvent* CMidiEvent::UndoRecordRemove(CMidiUndoList* list) {
  CMidiUndoList* l = TargetList(list);
  if (!l) return nullptr;
  // Removal passes the object itself to the list, whereas insertion and change pass a reference.
  return l->RecordRemoval(this) ? this : nullptr;
}

CMidiEvent* CMidiEvent::UndoRecordChange(CMidiUndoList* list) {
  CMidiUndoList* l = TargetList(list);
  if (!l) return nullptr;
  return l->RecordChange(*this) ? this : nullptr;
}

CMidiEvent* CMidiEvent::UndoRecordAction(CMidiUndoList* list) {
  CMidiUndoList* l = TargetList(list);
  if (!l) return nullptr;
  return l->RecordCommand(*this, list != nullptr) ? this : nullptr;
}

void BeginUndoGroup(CMidiUndoList* list) {
  // Opening a group on the default list already empties redo, even if nothing is recorded in it
  // afterwards.
  if (CMidiUndoList* l = TargetList(list)) l->BeginGroup();
}
void EndUndoGroup(CMidiUndoList* list) {
  CMidDoc* doc = Doc();
  if (!doc || !doc->m_bUndoEnabled) return;
  (list ? list : &doc->Song().m_undo)->EndGroup();
}

int CMidiEvent::UndoApplyRemove(CMidiUndoRecord& record) {
  CMidDoc* doc = Doc();
  CMidiTrack* t = doc ? doc->Song().GetTrack(record.track) : nullptr;
  // The slot must still hold this very event; otherwise nothing is changed.
  if (!t || t->At(record.handle) != this) return 0;
  Select(false, false, nullptr);
  LeaveSelection();
  OnLeaveTrack(t);
  t->m_events.RemoveAt(record.handle);
  t->CountListedItem(*this, -1);
  // A bar may leave the list here without leaving its chain; the chain is rebuilt after the undo step.
  t->NoteBarChainChange();
  // The event is unlinked but not deleted, so that it can be linked again later.
  return 1;
}

int CMidiEvent::UndoApplyRelink(CMidiUndoRecord& record) {
  CMidDoc* doc = Doc();
  CMidiTrack* t = doc ? doc->Song().GetTrack(record.track) : nullptr;
  if (!t) return 0;
  WORD sel = m_wSelHandle;
  m_wSelHandle = 0;
  // The event must get its old handle back, because bars, items and other undo records refer to it
  // by that number.
  if (t->m_events.SetAt(record.handle, this) != record.handle) return 0;
  t->CountListedItem(*this, 1);
  t->NoteBarChainChange();
  m_wHandle = record.handle;
  m_cTrack = t->m_cIndex;
  OnJoinTrack(t);
  if (sel) Select(true, false, nullptr);
  // Puts the event back behind its recorded predecessor; if there is none, or it is no longer
  // listed, handle 0 is used.
  if (record.prev && t->At(record.prev)) t->m_events.MoveAfter(record.prev, record.handle);
  else t->m_events.MoveAfter(0, record.handle);
  return 1;
}

int CMidiEvent::UndoApplyChange(CMidiUndoRecord& record) {
  CMidDoc* doc = Doc();
  CMidiTrack* t = doc ? doc->Song().GetTrack(record.track) : nullptr;
  if (!t) return 0;
  Select(false, false, nullptr);
  LeaveSelection();
  OnLeaveTrack(t);
  // Counted out before the contents change, so that the counts lose exactly what they had gained.
  t->CountListedItem(*this, -1);
  CopyFromPacked(record.packed);
  t->CountListedItem(*this, 1);
  t->NoteBarChainChange();
  // The packed bytes have overwritten handle and track, so both are set again from the record and
  // the track.
  m_wHandle = record.handle;
  m_cTrack = t->m_cIndex;
  OnJoinTrack(t);
  // A restored selection handle only tells that the event was selected when recorded. Its number
  // may be stale, so it is cleared and the event selected anew.
  if (m_wSelHandle) {
    m_wSelHandle = 0;
    Select(true, false, nullptr);
  }
  if (record.prev && t->At(record.prev)) t->m_events.MoveAfter(record.prev, record.handle);
  else t->m_events.MoveAfter(0, record.handle);
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// File input and output of the event base (system common and real-time events use it directly).
int CMidiEvent::ReadFromFile(CRiffFile&, BYTE status, LONG delta) {
  if (!(status & 0x80)) return 0;
  // Times stay below 2^30 ticks (about 46 days at 120 beats a minute): later deltas cannot overflow them.
  if (delta < 0 || g_lReadTime > kMaxMidiTime - delta) return 0;
  m_bStatus = status;
  g_lReadTime += delta;
  m_lTime = g_lReadTime;
  ++g_nEventsRead;
  return 1;
}

int CMidiEvent::WriteToFile(CRiffFile& file, BYTE& lastStatus, LONG& lastTime, LONG origin, int) {
  try {
    LONG t = AbsTime() - origin;
    // lastTime is shared by all events of a chunk, so they must come in time order: a delta of -1
    // becomes 0xFFFFFFFF, which WriteVarLen rejects.
    WriteVarLen(file, static_cast<DWORD>(t - lastTime));
    if (!(m_bStatus == lastStatus && m_bStatus < 0x10)) WriteByte(file, m_bStatus);
    lastStatus = m_bStatus;
    lastTime = t;
    return 1;
  } catch (const CmmioError&) {
    // The exception becomes a 0 here, and WriteTrackChunk turns that back into a failure of the
    // whole file.
    return 0;
  }
}

}  // namespace midi
