#include "midi/engine/object_pool.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KELVO_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_POOL_OFF 1
#endif
#endif

namespace midi {

namespace {
constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargest = 256;  // larger objects use the general heap
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kSlabBytes = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

// The engine runs on one thread (the current document, the read state and the player table are process-wide), so
// the free lists take no lock. Slabs are never returned.
std::array<FreeBlock*, kClasses> g_free{};

struct Slabs {
  std::mutex lock;
  std::vector<char*> all;  // kept for the life of the process: objects may outlive any owner

  bool Add(char* slab) {
    std::lock_guard<std::mutex> g(lock);
    try {
      all.push_back(slab);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Owns(const void* p) {
    std::lock_guard<std::mutex> g(lock);
    const char* c = static_cast<const char*>(p);
    for (char* s : all)
      if (c >= s && c < s + kSlabBytes) return true;
    return false;
  }
};

Slabs& TheSlabs() {
  static Slabs* slabs = new Slabs;  // never destroyed: objects of static documents are released after main
  return *slabs;
}

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

void Give(void* p, std::size_t cls) {
  auto* b = static_cast<FreeBlock*>(p);
  b->next = g_free[cls];
  g_free[cls] = b;
}

bool Refill(std::size_t cls) {
  char* slab = static_cast<char*>(std::malloc(kSlabBytes));
  if (!slab) return false;
  if (!TheSlabs().Add(slab)) {
    std::free(slab);
    return false;
  }
  const std::size_t block = (cls + 1) * kGranule;
  for (std::size_t at = kSlabBytes / block * block; at >= block; at -= block) Give(slab + at - block, cls);
  return true;
}

bool Pooled(std::size_t size) {
#ifdef KELVO_POOL_OFF
  (void)size;
  return false;
#else
  return size != 0 && size <= kLargest;
#endif
}
}  // namespace

void* PoolAllocate(std::size_t size) {
  if (!Pooled(size)) return ::operator new(size, std::nothrow);
  const std::size_t cls = ClassOf(size);
  if (!g_free[cls] && !Refill(cls)) return nullptr;
  FreeBlock* b = g_free[cls];
  g_free[cls] = b->next;
  return b;
}

void PoolRelease(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!Pooled(size)) {
    ::operator delete(p);
    return;
  }
  Give(p, ClassOf(size));
}

void PoolReleaseUnsized(void* p) noexcept {
  if (!p) return;
#ifndef KELVO_POOL_OFF
  // The block's class is unknown: it stays out of use rather than be given to the wrong class.
  if (TheSlabs().Owns(p)) return;
#endif
  ::operator delete(p);
}

}  // namespace midi
