// Allocations of the NIFF object model and reader, with failure injection for tests.
//
// Every object, container slot and block that the NIFF code allocates goes through NiffAllocationAllowed first,
// so a test can make the k-th of them fail and check that the failure is reported and nothing is left half-built.
#pragma once

#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace niff {

// Makes the nth NIFF allocation from now fail (1 = the next one); 0 turns the injection off.
void FailNthAllocation(int nth);
// Number of NIFF allocations made since the last reset (for tests that fail each of them in turn).
long AllocationCount();
void ResetAllocationCount();
// Counts one allocation; false when it is the one that is to fail.
bool AllocationAllowed();

// A new T, or null when the allocation fails.
template <typename T, typename... Args>
T* New(Args&&... args) {
  if (!AllocationAllowed()) return nullptr;
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Makes room for one more element so that the following push_back cannot throw; false when it cannot.
// Capacity grows geometrically, so appending n elements stays linear.
template <typename V>
bool ReserveOne(V& v) {
  if (!AllocationAllowed()) return false;
  if (v.size() < v.capacity()) return true;
  try {
    v.reserve(v.capacity() < 4 ? 4 : v.capacity() * 2);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace niff
