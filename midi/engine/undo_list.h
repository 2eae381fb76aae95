// The MIDI undo journal's records and lists. A removed event is owned by its record; a changed event is kept as
// its packed form taken before the change.
#pragma once

#include <memory>
#include <vector>

#include "midi/engine/handle_list.h"
#include "midi/engine/midi_object.h"

namespace midi {

enum UndoKind : BYTE {
  kUndoInserted = 1,
  kUndoRemoved = 2,
  kUndoChanged = 3,
  kUndoAction = 4,
  kUndoGroupBegin = 5,
  kUndoGroupEnd = 6,
};

class CMidiUndoRecord : public CMidiObject {
 public:
  BYTE kind = 0;
  signed char track = kNoTrack;
  WORD handle = 0;
  WORD prev = 0;
  WORD next = 0;
  DWORD hintFlags = 0;                  // group records: bit 0 rebuild the measure map
  std::unique_ptr<CMidiEvent> object;   // kind 2: the removed event, owned here
  std::vector<BYTE> packed;             // kind 3: the event's packed form before the change
  // Kind 4, the track toggle: mode 1 the track at the index was created, 0 it was deleted.
  int toggleMode = 0;
  int toggleTrack = kNoTrack;
};

class CMidiUndoList {
 public:
  CMidiUndoList() = default;
  ~CMidiUndoList() { ClearEventList(); }
  CMidiUndoList(const CMidiUndoList&) = delete;
  CMidiUndoList& operator=(const CMidiUndoList&) = delete;

  // Each answers false when the record could not be stored; the list is then cleared (a partial history is worse
  // than none).
  bool RecordInsertion(const CMidiEvent& e);
  // Takes the event over only when the record was stored.
  bool RecordRemoval(CMidiEvent* e);
  bool RecordChange(const CMidiEvent& e);
  bool RecordCommand(const CMidiEvent& e, bool keepObject);
  bool RecordToggle(int mode, int trackIndex);
  bool BeginGroup(DWORD hintFlags = 0);
  // Closes the open group; a group without a kind 1 to 4 record is dropped.
  bool EndGroup();
  void ClearEventList();
  // Plays the newest group back, recording the inverse changes as a group in the other list when one is given;
  // false when the list is empty.
  bool PlayBack(CMidiUndoList* other);

  bool IsEmpty() const { return m_list.IsEmpty(); }
  int Count() const { return m_list.UsedCount(); }
  const CMidiHandleList& List() const { return m_list; }
  CMidiHandleList& List() { return m_list; }
  CMidiUndoRecord* Tail() const { return static_cast<CMidiUndoRecord*>(m_list.GetTail()); }
  // Removes the newest record and hands it over.
  std::unique_ptr<CMidiUndoRecord> TakeTail();

 private:
  bool Store(std::unique_ptr<CMidiUndoRecord> r);
  CMidiHandleList m_list;
};

}  // namespace midi
