// A doubly linked list of object pointers addressed by 16-bit handles. Every slot lives in one movable memory
// block; links are handles, so the block may move or grow between operations without breaking what others keep.
// The list never owns its objects.
#pragma once

#include <cstring>

#include "platform/memory/global_memory.h"
#include "platform/types.h"

namespace midi {

class CMidiObject;

class CMidiHandleList {
 public:
  static constexpr WORD kFirstCapacity = 1000;
  static constexpr WORD kMaxCapacity = 0xFFFE;  // so the largest handle is 0xFFFD
  // One slot: object pointer, next handle, previous handle.
  static constexpr std::size_t kSlotObject = 0;
  static constexpr std::size_t kSlotNext = sizeof(void*);
  static constexpr std::size_t kSlotPrev = kSlotNext + 2;
  static constexpr std::size_t kSlotSize = kSlotPrev + 2;

  CMidiHandleList() = default;
  ~CMidiHandleList();
  CMidiHandleList(const CMidiHandleList&) = delete;
  CMidiHandleList& operator=(const CMidiHandleList&) = delete;

  WORD AllocHandle();
  WORD AllocHandleAt(WORD h);
  WORD FreeHandle(WORD h);
  WORD TakeFreeHandle(WORD h);
  WORD PushFreeHandle(WORD h);

  WORD AddHead(CMidiObject* obj) { return InsertAfter(0, obj); }
  WORD AddTail(CMidiObject* obj) { return InsertBefore(0, obj); }
  WORD InsertBefore(WORD h, CMidiObject* obj);
  WORD InsertAfter(WORD h, CMidiObject* obj);
  WORD SetAt(WORD h, CMidiObject* obj);
  WORD MoveBefore(WORD h, WORD item);
  WORD MoveAfter(WORD h, WORD item);
  void RemoveAt(WORD h);
  CMidiObject* GetTail() const;
  CMidiObject* RemoveTail();
  CMidiObject* GetNextItem(WORD& pos, bool forward) const;
  void RemoveAll();

  // Reading the list without changing it.
  CMidiObject* GetAt(WORD h) const;  // null for 0, above the mark or a free slot
  WORD GetNext(WORD h) const;        // 0 at the end or for a free or unknown slot
  WORD GetPrev(WORD h) const;
  WORD Head() const { return m_head; }
  WORD TailHandle() const { return m_tail; }
  WORD FreeHead() const { return m_freeHead; }
  WORD Capacity() const { return m_capacity; }
  WORD UsedCount() const { return m_used; }
  WORD FreeCount() const { return m_free; }
  WORD HighWaterMark() const { return m_mark; }
  bool IsEmpty() const { return m_head == 0; }

 private:
  bool EnsureBlock();
  bool Grow(DWORD newCapacity);
  BYTE* Slot(WORD h) const;
  CMidiObject* ObjectOf(WORD h) const;
  void SetObject(WORD h, CMidiObject* obj);
  WORD NextOf(WORD h) const;
  WORD PrevOf(WORD h) const;
  void SetNext(WORD h, WORD v);
  void SetPrev(WORD h, WORD v);
  void ClearSlot(WORD h);
  void Unlink(WORD h);
  void LinkBefore(WORD h, WORD item);
  void LinkAfter(WORD h, WORD item);
  bool InUse(WORD h) const { return h != 0 && h <= m_mark && ObjectOf(h) != nullptr; }

  HGLOBAL m_block = 0;
  BYTE* m_items = nullptr;  // locked for the list's lifetime; re-read after every growth
  WORD m_head = 0;
  WORD m_tail = 0;
  WORD m_freeHead = 0;
  WORD m_capacity = 0;
  WORD m_used = 0;
  WORD m_free = 0;
  WORD m_mark = 0;
};

// The readers walked for every event and bar step, kept in the header so that the walks inline them.
inline BYTE* CMidiHandleList::Slot(WORD h) const { return m_items + static_cast<std::size_t>(h) * kSlotSize; }
inline CMidiObject* CMidiHandleList::ObjectOf(WORD h) const {
  if (!m_items || h == 0 || h >= m_capacity) return nullptr;
  CMidiObject* p;
  std::memcpy(&p, Slot(h) + kSlotObject, sizeof p);
  return p;
}
inline WORD CMidiHandleList::NextOf(WORD h) const {
  WORD v;
  std::memcpy(&v, Slot(h) + kSlotNext, 2);
  return v;
}
inline WORD CMidiHandleList::PrevOf(WORD h) const {
  WORD v;
  std::memcpy(&v, Slot(h) + kSlotPrev, 2);
  return v;
}
inline CMidiObject* CMidiHandleList::GetAt(WORD h) const { return (h != 0 && h <= m_mark) ? ObjectOf(h) : nullptr; }
inline WORD CMidiHandleList::GetNext(WORD h) const { return InUse(h) ? NextOf(h) : 0; }
inline WORD CMidiHandleList::GetPrev(WORD h) const { return InUse(h) ? PrevOf(h) : 0; }

}  // namespace midi
