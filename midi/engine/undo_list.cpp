/*
 * Records edits of the song as a journal and plays its newest group back to undo them. Each record
 * holds what is needed to reverse one step: the event's handle and neighbours, the removed event
 * itself, or its packed earlier state. PlayBack takes records from the tail, reverses them in the
 * current document and writes the inverse steps into the other list, so two lists can serve as
 * undo and redo. Bar chains are rebuilt and views told only after the whole group is done.
 */
#include "midi/engine/undo_list.h"

#include <set>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"

namespace midi {

bool CMidiUndoList::Store(std::unique_ptr<CMidiUndoRecord> r) {
  CMidiUndoRecord* raw = r.get();
  // The pointer is released only once the list holds it; on failure the unique_ptr still frees the
  // record.
  if (m_list.AddTail(raw)) {
    r.release();
    return true;
  }
  // A journal that lost a record cannot be played back consistently: drop the whole history.
  ClearEventList();
  return false;
}

namespace {
std::unique_ptr<CMidiUndoRecord> RecordOf(const CMidiEvent& e, BYTE kind) {
  auto r = std::make_unique<CMidiUndoRecord>();
  r->kind = kind;
  r->track = static_cast<signed char>(e.GetTrackIndex());
  r->handle = e.m_wHandle;
  // The neighbours' handles say where the event stood, so it must still be linked in its track
  // when it is recorded.
  r->prev = e.GetPrev();
  r->next = e.GetNext();
  return r;
}
}  // namespace

bool CMidiUndoList::RecordInsertion(const CMidiEvent& e) { return Store(RecordOf(e, kUndoInserted)); }

bool CMidiUndoList::RecordRemoval(CMidiEvent* e) {
  if (!e) return false;
  auto r = RecordOf(*e, kUndoRemoved);
  r->object.reset(e);
  // Store is not used here, since its failure would destroy the record together with the event
  // that the caller still owns.
  if (m_list.AddTail(r.get())) {
    r.release();
    return true;
  }
  // Not stored: the caller keeps the event, and the history is dropped.
  r->object.release();
  ClearEventList();
  return false;
}

bool CMidiUndoList::RecordChange(const CMidiEvent& e) {
  auto r = RecordOf(e, kUndoChanged);
  // Packs the state of this moment, so the call must come before the event is altered.
  e.Pack(r->packed);
  return Store(std::move(r));
}

bool CMidiUndoList::RecordCommand(const CMidiEvent& e, bool) {
  auto r = std::make_unique<CMidiUndoRecord>();
  r->kind = kUndoAction;
  r->track = -1;
  e.Pack(r->packed);
  return Store(std::move(r));
}

bool CMidiUndoList::RecordToggle(int mode, int trackIndex) {
  auto r = std::make_unique<CMidiUndoRecord>();
  r->kind = kUndoAction;
  r->track = -1;
  r->toggleMode = mode;
  r->toggleTrack = trackIndex;
  return Store(std::move(r));
}

bool CMidiUndoList::BeginGroup(DWORD hintFlags) {
  auto r = std::make_unique<CMidiUndoRecord>();
  r->kind = kUndoGroupBegin;
  r->hintFlags = hintFlags;
  return Store(std::move(r));
}

bool CMidiUndoList::EndGroup() {
  // Drop the group when nothing was recorded since its begin record.
  CMidiUndoRecord* tail = Tail();
  // This also works from the inside out: once an empty inner group is gone, an outer group that
  // held nothing else is dropped too.
  if (tail && tail->kind == kUndoGroupBegin) {
    TakeTail();
    return true;
  }
  auto r = std::make_unique<CMidiUndoRecord>();
  r->kind = kUndoGroupEnd;
  return Store(std::move(r));
}

std::unique_ptr<CMidiUndoRecord> CMidiUndoList::TakeTail() {
  return std::unique_ptr<CMidiUndoRecord>(static_cast<CMidiUndoRecord*>(m_list.RemoveTail()));
}

bool CMidiUndoList::PlayBack(CMidiUndoList* other) {
  CMidDoc* doc = g_pCurMidDoc;
  CMidiUndoRecord* newest = Tail();
  if (!doc || !newest) return false;
  CMidiSong& song = doc->Song();
  // Find the group: from the newest record back to its matching begin.
  int count = 0;
  DWORD flags = 0;
  // Counts the records back to the matching begin; depth lets nested groups pass. For begin,
  // inserted, changed, end the count is 4.
  if (newest->kind == kUndoGroupEnd) {
    int depth = 0;
    WORD h = m_list.TailHandle();
    while (h) {
      auto* r = static_cast<CMidiUndoRecord*>(m_list.GetAt(h));
      ++count;
      if (r->kind == kUndoGroupEnd) ++depth;
      if (r->kind == kUndoGroupBegin) --depth;
      if (r->kind >= kUndoGroupBegin) flags |= r->hintFlags;
      if (depth < 1) break;
      h = m_list.GetPrev(h);
    }
  } else {
    count = 1;
  }
  // A single ungrouped record also becomes a group in the other list.
  if (other) other->BeginGroup(flags);
  std::vector<CMidiEvent*> inserted, changed;
  std::vector<int> removedTracks;
  std::set<int> touched;
  int commonTrack = -1000;
  // Keeps the track while the steps agree and falls to kNoTrack once they differ: tracks 3, 3, 5
  // give 3, 3, kNoTrack. -1000 means that no step was noted yet.
  auto note = [&](int track) {
    touched.insert(track);
    commonTrack = commonTrack == -1000 ? track : (commonTrack == track ? track : kNoTrack);
  };
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<CMidiUndoRecord> r = TakeTail();
    if (!r) break;
    if (i == count - 1 && count > 1) break;  // the group begin is only freed
    CMidiTrack* t = song.GetTrack(r->track);
    switch (r->kind) {
      case kUndoInserted: {
        CMidiEvent* live = t ? t->At(r->handle) : nullptr;
        if (!live) break;
        note(r->track);
        // Recorded before the unlinking, while the event still knows its neighbours. If the other
        // list did not take the event over, it is deleted below.
        bool kept = other && other->RecordRemoval(live);
        live->UndoApplyRemove(*r);
        if (!kept) delete live;
        removedTracks.push_back(r->track);
        break;
      }
      case kUndoRemoved: {
        CMidiEvent* obj = r->object.release();
        // An event that cannot be linked back has no owner left, so it is deleted here.
        if (!obj || !t || !obj->UndoApplyRelink(*r)) {
          delete obj;
          break;
        }
        note(r->track);
        // Recorded after the relinking, so that the inverse record reads the event's new place.
        if (other) other->RecordInsertion(*obj);
        inserted.push_back(obj);
        break;
      }
      case kUndoChanged: {
        CMidiEvent* live = t ? t->At(r->handle) : nullptr;
        if (!live) break;
        note(r->track);
        if (other) other->RecordChange(*live);
        live->UndoApplyChange(*r);
        changed.push_back(live);
        break;
      }
      case kUndoAction: {
        // The track toggle turns into its inverse.
        if (r->toggleMode == 1) song.DeleteTrack(r->toggleTrack, true, false);
        else song.CreateTrack(false, r->toggleTrack, true, false);
        if (other) other->RecordToggle(r->toggleMode ? 0 : 1, r->toggleTrack);
        // Goes past note(), so a track toggle does not affect the common track told to the views.
        touched.insert(r->toggleTrack);
        break;
      }
      default: break;  // group records only bound the group
    }
  }
  if (other) other->EndGroup();
  // Bars came back or left: their chains follow the event list again.
  for (int index : touched)
    if (CMidiTrack* t = song.GetTrack(index)) t->RebuildBarChain();
  if (flags & 1) {
    MidiHintRecord r;
    doc->UpdateViews(nullptr, kHintSongLength, &r);
  }
  auto send = [&](int hint, std::size_t n, CMidiEvent* first) {
    if (!n) return;
    MidiHintRecord r;
    // One event is passed by pointer; for several the views get only the count and the common
    // track.
    r.event = n == 1 ? first : nullptr;
    r.track = commonTrack == -1000 ? kNoTrack : commonTrack;
    r.count = static_cast<int>(n);
    doc->UpdateViews(nullptr, hint, &r);
  };
  send(kHintInserted, inserted.size(), inserted.empty() ? nullptr : inserted[0]);
  send(kHintDeleted, removedTracks.size(), nullptr);
  send(kHintMoved, changed.size(), changed.empty() ? nullptr : changed[0]);
  return true;
}

void CMidiUndoList::ClearEventList() {
  while (CMidiObject* o = m_list.RemoveTail()) delete static_cast<CMidiUndoRecord*>(o);
  // The records are deleted above because the list holds bare pointers; a removed event goes with
  // the record that owns it.
  m_list.RemoveAll();
}

}  // namespace midi
