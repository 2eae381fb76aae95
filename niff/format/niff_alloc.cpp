/*
 * Counts allocation requests and can refuse one chosen request, all through one shared state.
 */
#include "niff/format/niff_alloc.h"

namespace niff {

namespace {
struct AllocationState {
  int failCountdown = 0;
  long count = 0;
};
AllocationState& state() {
  static AllocationState s;
  return s;
}
}  // namespace

void FailNthAllocation(int nth) { state().failCountdown = nth > 0 ? nth : 0; }
long AllocationCount() { return state().count; }
void ResetAllocationCount() { state().count = 0; }

bool AllocationAllowed() {
  AllocationState& s = state();
  ++s.count;
  // With 2, the first call passes, the second fails, and later ones pass.
  if (s.failCountdown > 0 && --s.failCountdown == 0) return false;
  return true;
}

}  // namespace niff
