/*
 * Stores object pointers in the slots of one growing memory block and threads the slots into two
 * chains, the linked items and the free slots, which share the same next and previous fields. A
 * handle is a slot index, with 0 for none, and m_mark is the top of the range in use, so new
 * handles come from the free chain or from just above the mark. Inserting takes a handle, stores
 * the object and then links it. Removing unlinks before it frees, since freeing overwrites the
 * links.
 */
#include "midi/engine/handle_list.h"

#include <cstring>

namespace midi {

CMidiHandleList::~CMidiHandleList() { RemoveAll(); }

// Copied bytewise because the slots are packed: with 8-byte pointers a slot takes 12 bytes, so
// slot 1 starts at byte 12, where a pointer would not be aligned.
void CMidiHandleList::SetObject(WORD h, CMidiObject* obj) { std::memcpy(Slot(h) + kSlotObject, &obj, sizeof obj); }
void CMidiHandleList::SetNext(WORD h, WORD v) { std::memcpy(Slot(h) + kSlotNext, &v, 2); }
void CMidiHandleList::SetPrev(WORD h, WORD v) { std::memcpy(Slot(h) + kSlotPrev, &v, 2); }
void CMidiHandleList::ClearSlot(WORD h) { std::memset(Slot(h), 0, kSlotSize); }

bool CMidiHandleList::EnsureBlock() {
  if (m_block) return true;
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kFirstCapacity * kSlotSize);
  if (!b) b = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kFirstCapacity * kSlotSize);  // once more, as after compaction
  if (!b) return false;
  m_block = b;
  m_items = static_cast<BYTE*>(GlobalLock(b));
  // Slot 0 is never handed out, so 1000 slots give the handles 1 to 999.
  m_capacity = kFirstCapacity;
  return true;
}

bool CMidiHandleList::Grow(DWORD newCapacity) {
  // Capacity is kept in 16 bits: a step of 150 percent from 57654 would ask for 86481, which does
  // not fit.
  if (newCapacity > kMaxCapacity) newCapacity = kMaxCapacity;
  // Unlocked so that the block can move. m_items is stale from here until the block is locked
  // again, which the failure path also does, as the old block then stays in use.
  GlobalUnlock(m_block);
  const DWORD bytes = static_cast<DWORD>(newCapacity * kSlotSize);
  HGLOBAL nb = GlobalReAllocCopy(m_block, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!nb) nb = GlobalReAllocCopy(m_block, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!nb) {
    m_items = static_cast<BYTE*>(GlobalLock(m_block));
    return false;
  }
  if (nb != m_block) GlobalFree(m_block);
  m_block = nb;
  m_items = static_cast<BYTE*>(GlobalLock(m_block));
  m_capacity = static_cast<WORD>(newCapacity);
  return true;
}

// Reuses the head of the free list first, otherwise raises the mark. At capacity 1000 a mark of
// 999 triggers growth to 1500. The handle comes back without object or links, so the caller must
// fill and link it.
WORD CMidiHandleList::AllocHandle() {
  if (!EnsureBlock()) return 0;
  if (m_freeHead) return TakeFreeHandle(0);
  if (static_cast<DWORD>(m_mark) + 1 >= m_capacity) {
    if (m_capacity >= kMaxCapacity) return 0;
    if (!Grow(static_cast<DWORD>(m_capacity) * 150 / 100)) return 0;
  }
  ++m_mark;
  ++m_used;
  return m_mark;
}

// Claims exactly h or answers 0. Below the mark h has to be on the free list; above it the mark
// jumps up to h.
WORD CMidiHandleList::AllocHandleAt(WORD h) {
  if (h == 0 || !EnsureBlock()) return 0;
  if (h <= m_mark) {
    // Either free (take it) or in use (refused).
    if (!m_freeHead) return 0;
    return TakeFreeHandle(h) == h ? h : 0;
  }
  if (h >= m_capacity) {
    if (h >= kMaxCapacity) return 0;
    // Steps until h fits: for h = 2000 the capacity goes 1000, 1500, 2250.
    DWORD cap = m_capacity;
    while (cap <= h) cap = cap * 150 / 100;
    if (!Grow(cap)) return 0;
  }
  // With mark 5 and h = 9, the handles 6, 7 and 8 become free, 8 is the new head and the mark ends
  // at 9.
  WORD old = m_mark;
  for (DWORD k = static_cast<DWORD>(old) + 1; k < h; ++k) {
    // Each handle between the old mark and h goes onto the free list, the highest last (first to be reused).
    m_mark = static_cast<WORD>(k);
    SetObject(m_mark, nullptr);
    SetPrev(m_mark, 0);
    SetNext(m_mark, m_freeHead);
    if (m_freeHead) SetPrev(m_freeHead, m_mark);
    m_freeHead = m_mark;
    ++m_free;
  }
  m_mark = h;
  ++m_used;
  return h;
}

// Takes h out of the free list wherever it stands there; 0 or a handle above the mark means the
// head.
WORD CMidiHandleList::TakeFreeHandle(WORD h) {
  if (!m_freeHead) return 0;
  if (h == 0 || h > m_mark) h = m_freeHead;
  if (ObjectOf(h) != nullptr) return 0;
  // A null object alone does not prove a slot free, since a handle fresh from AllocHandle has none
  // either. A free slot also has a previous link or is the head.
  WORD prev = PrevOf(h), next = NextOf(h);
  if (prev == 0 && m_freeHead != h) return 0;  // not on the free list
  if (prev) SetNext(prev, next);
  else m_freeHead = next;
  if (next) SetPrev(next, prev);
  SetNext(h, 0);
  SetPrev(h, 0);
  --m_free;
  ++m_used;
  return h;
}

// Puts h on the free list without touching m_used, first filling the gap up to it if h lies above
// the mark. Its links are overwritten, so h must not be linked or free already.
WORD CMidiHandleList::PushFreeHandle(WORD h) {
  if (!m_items || h == 0 || h >= m_capacity) return 0;
  while (m_mark + 1 < h) {
    ++m_mark;
    SetObject(m_mark, nullptr);
    SetPrev(m_mark, 0);
    SetNext(m_mark, m_freeHead);
    if (m_freeHead) SetPrev(m_freeHead, m_mark);
    m_freeHead = m_mark;
    ++m_free;
  }
  if (h > m_mark) m_mark = h;
  SetObject(h, nullptr);
  SetPrev(h, 0);
  SetNext(h, m_freeHead);
  if (m_freeHead) SetPrev(m_freeHead, h);
  m_freeHead = h;
  ++m_free;
  return h;
}

// Expects h to be unlinked already. A handle below the mark joins the free list; the top one
// lowers the mark instead, along with free slots right under it: with 7 and 8 free, freeing 9
// leaves the mark at 6.
WORD CMidiHandleList::FreeHandle(WORD h) {
  if (!m_items || h == 0 || h > m_mark) return 0;
  if (ObjectOf(h) == nullptr && (PrevOf(h) != 0 || m_freeHead == h)) return 0;  // already free
  if (m_used) --m_used;
  if (h == m_mark) {
    // Cleared because raising the mark later hands the slot out as it is, and it must then show no
    // object and no links.
    ClearSlot(h);
    --m_mark;
    while (m_mark != 0 && ObjectOf(m_mark) == nullptr) {
      WORD top = m_mark;
      // Only a handle on the free list is trimmed; one handed out but not yet linked stays.
      if (PrevOf(top) == 0 && m_freeHead != top) break;
      if (TakeFreeHandle(top) == top) --m_used;  // taking counted it as used again
      ClearSlot(top);
      --m_mark;
    }
    return h;
  }
  SetObject(h, nullptr);
  SetPrev(h, 0);
  SetNext(h, m_freeHead);
  if (m_freeHead) SetPrev(m_freeHead, h);
  m_freeHead = h;
  ++m_free;
  return h;
}

// Head and tail change only if they name h, so a handle that was never linked leaves them alone.
void CMidiHandleList::Unlink(WORD h) {
  WORD prev = PrevOf(h), next = NextOf(h);
  if (prev) SetNext(prev, next);
  else if (m_head == h) m_head = next;
  if (next) SetPrev(next, prev);
  else if (m_tail == h) m_tail = prev;
  SetNext(h, 0);
  SetPrev(h, 0);
}

// Links item just before h (h = 0: at the end).
void CMidiHandleList::LinkBefore(WORD h, WORD item) {
  if (h == 0) {
    SetPrev(item, m_tail);
    SetNext(item, 0);
    if (m_tail) SetNext(m_tail, item);
    else m_head = item;
    m_tail = item;
    return;
  }
  WORD prev = PrevOf(h);
  SetPrev(item, prev);
  SetNext(item, h);
  SetPrev(h, item);
  if (prev) SetNext(prev, item);
  else m_head = item;
}

// Links item just after h (h = 0: at the front).
void CMidiHandleList::LinkAfter(WORD h, WORD item) {
  if (h == 0) {
    SetNext(item, m_head);
    SetPrev(item, 0);
    if (m_head) SetPrev(m_head, item);
    else m_tail = item;
    m_head = item;
    return;
  }
  WORD next = NextOf(h);
  SetNext(item, next);
  SetPrev(item, h);
  SetNext(h, item);
  if (next) SetPrev(next, item);
  else m_tail = item;
}

WORD CMidiHandleList::InsertBefore(WORD h, CMidiObject* obj) {
  if (!obj || (h != 0 && !InUse(h))) return 0;
  // Allocating may move the block, but h stays valid because it is an index and not an address.
  WORD item = AllocHandle();
  if (!item) return 0;
  SetObject(item, obj);
  LinkBefore(h, item);
  return item;
}

WORD CMidiHandleList::InsertAfter(WORD h, CMidiObject* obj) {
  if (!obj || (h != 0 && !InUse(h))) return 0;
  WORD item = AllocHandle();
  if (!item) return 0;
  SetObject(item, obj);
  LinkAfter(h, item);
  return item;
}

// Replaces the object of a used slot in place, keeping its position; a newly claimed handle is
// linked at the end of the list.
WORD CMidiHandleList::SetAt(WORD h, CMidiObject* obj) {
  if (h == 0 || obj == nullptr) return 0;
  if (InUse(h)) {
    SetObject(h, obj);
    return h;
  }
  WORD got = h > m_mark ? AllocHandleAt(h) : TakeFreeHandle(h);
  if (got != h) return 0;
  SetObject(h, obj);
  LinkBefore(0, h);
  return h;
}

WORD CMidiHandleList::MoveBefore(WORD h, WORD item) {
  if (item == 0 || item > m_mark || !m_items) return 0;
  // Linking an item next to itself would make its links point at itself.
  if (h == item) return item;
  if (h != 0 && !InUse(h)) return 0;
  if (ObjectOf(item) == nullptr) {
    if (TakeFreeHandle(item) != item) return 0;
  } else {
    // Already in the wanted place, so the links stay as they are.
    if ((h == 0 && m_tail == item) || (h != 0 && PrevOf(h) == item)) return item;
    Unlink(item);
  }
  LinkBefore(h, item);
  return item;
}

// Mirror of MoveBefore, where h = 0 means the front.
WORD CMidiHandleList::MoveAfter(WORD h, WORD item) {
  if (item == 0 || item > m_mark || !m_items) return 0;
  if (h == item) return item;
  if (h != 0 && !InUse(h)) return 0;
  if (ObjectOf(item) == nullptr) {
    if (TakeFreeHandle(item) != item) return 0;
  } else {
    if ((h == 0 && m_head == item) || (h != 0 && NextOf(h) == item)) return item;
    Unlink(item);
  }
  LinkAfter(h, item);
  return item;
}

void CMidiHandleList::RemoveAt(WORD h) {
  // A free slot is refused: unlinking it would splice the free list into the items.
  if (!InUse(h)) return;
  Unlink(h);
  FreeHandle(h);
}

CMidiObject* CMidiHandleList::GetTail() const { return m_tail ? ObjectOf(m_tail) : nullptr; }

CMidiObject* CMidiHandleList::RemoveTail() {
  if (!m_tail) return nullptr;
  WORD h = m_tail;
  CMidiObject* obj = ObjectOf(h);
  Unlink(h);
  FreeHandle(h);
  return obj;
}

CMidiObject* CMidiHandleList::GetNextItem(WORD& pos, bool forward) const {
  if (pos == 0 || pos > m_mark || !m_items) return nullptr;
  CMidiObject* obj = ObjectOf(pos);
  // pos moves on before the object is returned, so the caller may remove that item and still
  // continue. It becomes 0 after the last one.
  pos = forward ? NextOf(pos) : PrevOf(pos);
  return obj;
}

void CMidiHandleList::RemoveAll() {
  if (m_block) {
    // GlobalUnlock answers nonzero while locks remain, so this drops each of them before the block
    // is freed.
    while (GlobalUnlock(m_block)) {
    }
    GlobalFree(m_block);
  }
  m_block = 0;
  m_items = nullptr;
  // Back to the initial state, so the next allocation starts a new block; the objects themselves
  // are not deleted.
  m_head = m_tail = m_freeHead = m_capacity = m_used = m_free = m_mark = 0;
}

}  // namespace midi
