// Blocks for the engine's objects. A song holds hundreds of thousands of small events that are made and dropped
// one by one (reading a file, undo, edits); the general heap spends more on them than the reader spends on the
// bytes. Blocks come in 16-byte size classes from 64 KB slabs that are kept for reuse; larger objects and builds
// with the address sanitizer (so that it still sees every object) use the general heap.
#pragma once

#include <cstddef>

namespace midi {

void* PoolAllocate(std::size_t size);            // nullptr when out of memory
void PoolRelease(void* p, std::size_t size) noexcept;
void PoolReleaseUnsized(void* p) noexcept;       // the rare release without a size (a constructor that threw)

}  // namespace midi
