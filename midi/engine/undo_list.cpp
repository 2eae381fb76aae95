#include "midi/engine/undo_list.h"

namespace midi {

bool CMidiUndoList::Store(std::unique_ptr<CMidiUndoRecord> r) {
  CMidiUndoRecord* raw = r.get();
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

bool CMidiUndoList::BeginGroup(DWORD hintFlags) {
  auto r = std::make_unique<CMidiUndoRecord>();
  r->kind = kUndoGroupBegin;
  r->hintFlags = hintFlags;
  return Store(std::move(r));
}

bool CMidiUndoList::EndGroup() {
  // Drop the group when nothing was recorded since its begin record.
  CMidiUndoRecord* tail = Tail();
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

void CMidiUndoList::ClearEventList() {
  while (CMidiObject* o = m_list.RemoveTail()) delete static_cast<CMidiUndoRecord*>(o);
  m_list.RemoveAll();
}

}  // namespace midi
