#include "midi/engine/play_order.h"

#include <bit>

#include "midi/engine/measure_map.h"
#include "midi/engine/midi_doc.h"

namespace midi {

bool g_bIgnoreJumps = false;

namespace {
struct RepeatEntry {
  int pass;
  int count;  // bit 7: pushed inside a pending repeat
  int measure;
  bool Left() const { return pass < (count & 0x7F); }
};
constexpr int kMaxDepth = 15;
constexpr std::size_t kMaxSegments = 1 << 20;  // a guard against marks that would loop for ever
}  // namespace

std::vector<PlaySegment> BuildPlayOrder(CMidDoc& doc) {
  CMidiMeasureMap& map = doc.m_measureMap;
  std::vector<PlaySegment> out;
  const int n = map.GetCount();
  if (n == 0) {
    out.push_back({-1, 0, INT_MAX, 0, 1});
    return out;
  }
  map.ResetPasses();
  std::vector<RepeatEntry> stack{{1, 2, 0}};
  auto push = [&](int m) {
    if (static_cast<int>(stack.size()) - 1 >= kMaxDepth) return;
    int count = map.GetAt(m).repeatCount;
    if (stack.back().Left()) stack.push_back({1, count | 0x80, m});
    else stack.back() = {1, count, m};
  };
  auto pop = [&]() {
    if (stack.size() > 1 && (stack.back().count & 0x80)) stack.pop_back();
  };
  auto allDone = [&]() {
    for (std::size_t k = 1; k < stack.size(); ++k)
      if (stack[k].Left()) return false;
    return true;
  };
  BYTE stopMask = 0;
  LONG outTime = 0;
  int i = 0;
  if (map.GetAt(0).marks & kMeasureRepeatStart) push(0);
  while (i >= 0 && i < n && out.size() < kMaxSegments) {
    CMidiMeasure* m = map.At(i);
    if (stopMask && (m->marks & stopMask)) break;  // the Fine (or Coda) that ends the play after a jump
    ++m->passCounter;
    out.push_back({i, m->start, i == n - 1 ? INT_MAX : m->End(), outTime - m->start, m->passCounter});
    outTime += m->length;
    // Leaving measure i.
    int next = i + 1;
    if (m->marks & kMeasureRepeatEnd) {
      if (stack.back().Left()) {
        next = stack.back().measure;
        ++stack.back().pass;
      } else {
        pop();
      }
    }
    // Arriving at the next measure: jumps and endings may send play elsewhere.
    for (int hops = 0; hops < 64 && next >= 0 && next < n; ++hops) {
      CMidiMeasure* mm = map.At(next);
      WORD target = mm->jumpTarget;
      bool open = target != kJumpNone && !(target & 0x8000);
      if (!(doc.m_bIgnoreJumps || g_bIgnoreJumps) && open && allDone() && (target != kTargetToCoda || (stopMask & kMeasureCoda)) &&
          (mm->jumpPass == 0 || mm->jumpPass == m->passCounter)) {
        int to = target == kTargetDS      ? map.FindFirstMarked(kMeasureSegno)
                 : target == kTargetFine  ? map.FindFirstMarked(kMeasureFine)
                 : target == kTargetToCoda ? map.FindFirstMarked(kMeasureCoda)
                 : target == kTargetDC    ? 0
                                          : target;
        mm->jumpTarget = static_cast<WORD>(target | 0x8000);
        stack.assign(1, {1, 2, 0});
        stopMask = mm->jumpConditions;
        if (to < 0 || to >= n || to == next) break;
        next = to;
        continue;
      }
      if ((mm->marks & kMeasureVolta) && !((mm->voltaPasses >> (stack.back().pass - 1)) & 1)) {
        // Not this pass's ending: on to the measure after the one that ends the repeat, or to the next ending.
        int to = -1;
        for (int k = next; k < n; ++k) {
          if (k > next && (map.GetAt(k).marks & (kMeasureRepeatStart | kMeasureVolta))) {
            to = k;
            break;
          }
          if (map.GetAt(k).marks & (kMeasureRepeatEnd | kMeasureRepeatPrevious)) {
            to = k + 1;
            break;
          }
        }
        if (to < 0 || to == next) {
          next = to;
          break;
        }
        next = to;
        continue;
      }
      if ((mm->marks & kMeasureRepeatStart) && next != stack.back().measure) push(next);
      break;
    }
    i = next;
  }
  return out;
}

}  // namespace midi
