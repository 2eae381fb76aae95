#include "platform/memory/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define KELVO_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_HAS_ASAN 1
#endif
#endif

namespace {

struct Block {
  BYTE* data = nullptr;
  std::size_t size = 0;
  int locks = 0;
  UINT flags = 0;
};

struct Heap {
  std::unordered_map<HGLOBAL, Block> blocks;
  HGLOBAL next = 1;
#ifdef KELVO_MEMORY_DEBUG
  bool debug = true;
#else
  bool debug = false;
#endif
  int failCountdown = 0;
  // Without a sanitizer, moved-from memory is kept poisoned for a while so that a stale pointer reads poison
  // instead of someone else's data. With ASan the memory is freed and ASan's own quarantine reports the access.
  std::deque<BYTE*> quarantine;
  // The block last looked up: a caller mostly locks, reads and unlocks one block in a row. An element of the map
  // keeps its address until it is erased, and erasing forgets it here.
  HGLOBAL lastHandle = 0;
  Block* lastBlock = nullptr;
};

Heap& heap() {
  static Heap h;
  return h;
}

#ifndef KELVO_HAS_ASAN
constexpr std::size_t kQuarantineBlocks = 64;
#endif

bool allocationFails() {
  Heap& hp = heap();
  if (hp.failCountdown > 0 && --hp.failCountdown == 0) return true;
  return false;
}

BYTE* rawAlloc(std::size_t n) {
  // One byte at least so that a zero-size block still has an address to lock.
  return static_cast<BYTE*>(std::calloc(n ? n : 1, 1));
}

void retire(BYTE* p, std::size_t size) {
  Heap& hp = heap();
  if (!hp.debug) {
    std::free(p);
    return;
  }
  std::memset(p, platform::memory::kPoisonByte, size ? size : 1);
#ifdef KELVO_HAS_ASAN
  std::free(p);
#else
  hp.quarantine.push_back(p);
  if (hp.quarantine.size() > kQuarantineBlocks) {
    std::free(hp.quarantine.front());
    hp.quarantine.pop_front();
  }
#endif
}

Block* find(HGLOBAL h) {
  Heap& hp = heap();
  if (h == hp.lastHandle && hp.lastBlock) return hp.lastBlock;
  auto it = hp.blocks.find(h);
  if (it == hp.blocks.end()) return nullptr;
  hp.lastHandle = h;
  hp.lastBlock = &it->second;
  return hp.lastBlock;
}

void forget(Heap& hp) {
  hp.lastHandle = 0;
  hp.lastBlock = nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, std::size_t nBytes) {
  if (nBytes > kMaxGlobalBlockBytes || allocationFails()) return 0;
  BYTE* p = rawAlloc(nBytes);
  if (!p) return 0;
  Heap& hp = heap();
  HGLOBAL h = hp.next++;
  if (hp.next == 0) hp.next = 1;
  hp.blocks[h] = Block{p, nBytes, 0, uFlags};
  return h;
}

void* GlobalLock(HGLOBAL h) {
  Block* b = find(h);
  if (!b) return nullptr;
  ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
  Block* b = find(h);
  if (!b) return FALSE;
  if (b->locks > 0) --b->locks;
  return b->locks > 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, std::size_t nBytes, UINT /*uFlags*/) {
  Block* b = find(h);
  if (!b || nBytes > kMaxGlobalBlockBytes || allocationFails()) return 0;
  Heap& hp = heap();
  if (hp.debug || nBytes > b->size) {
    BYTE* p = rawAlloc(nBytes);
    if (!p) return 0;
    std::memcpy(p, b->data, nBytes < b->size ? nBytes : b->size);
    retire(b->data, b->size);
    b->data = p;
  } else if (nBytes < b->size) {
    // Shrinking in place; clear the tail so a later growth reads zeros.
    std::memset(b->data + nBytes, 0, b->size - nBytes);
  }
  b->size = nBytes;
  return h;
}

std::size_t GlobalSize(HGLOBAL h) {
  Block* b = find(h);
  return b ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL h) {
  Block* b = find(h);
  return b ? static_cast<UINT>(b->locks & 0xff) : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  Block* b = find(h);
  if (!b) return h;
  retire(b->data, b->size);
  forget(heap());
  heap().blocks.erase(h);
  return 0;
}

HGLOBAL GlobalReAllocCopy(HGLOBAL h, DWORD nBytes, UINT uFlags) {
  Block* b = find(h);
  if (!b) return 0;
  if (b->size == nBytes) return h;
  std::size_t oldSize = b->size;
  HGLOBAL n = GlobalAlloc(uFlags, nBytes);
  if (!n) return 0;
  void* dst = GlobalLock(n);
  void* src = GlobalLock(h);
  if (!dst || !src) {
    if (src) GlobalUnlock(h);
    GlobalFree(n);
    return 0;
  }
  std::memcpy(dst, src, oldSize < nBytes ? oldSize : nBytes);
  GlobalUnlock(h);
  GlobalUnlock(n);
  return n;
}

int GlobalLockCount(HGLOBAL h) {
  Block* b = find(h);
  return b ? b->locks : 0;
}

bool GlobalIsValid(HGLOBAL h) { return find(h) != nullptr; }

namespace platform::memory {

std::size_t LiveBlockCount() { return heap().blocks.size(); }
void SetDebugMode(bool on) { heap().debug = on; }
bool DebugMode() { return heap().debug; }
void FailNthAllocation(int nth) { heap().failCountdown = nth > 0 ? nth : 0; }

void ResetForTests() {
  Heap& hp = heap();
  for (auto& [h, b] : hp.blocks) std::free(b.data);
  hp.blocks.clear();
  forget(hp);
  for (BYTE* p : hp.quarantine) std::free(p);
  hp.quarantine.clear();
  hp.failCountdown = 0;
}

}  // namespace platform::memory
