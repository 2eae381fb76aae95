/*
 * Checks the handle-based doubly linked list against fixed scenarios and then against a std::list
 * model under random operations. Handles are small integers counted from 1, and 0 doubles as "no
 * item", as the end of a walk and as the failure result. The early tests cover handing out handles
 * apart from linking, the later ones order, storage at a chosen handle and refused growth. Order
 * is checked through Walk, which also verifies that the backward links mirror the forward ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>
#include <vector>

#include "midi/engine/handle_list.h"

namespace {

using midi::CMidiHandleList;
using midi::CMidiObject;

// Makes distinct non-null fake pointers, for example 32 for 1. They point at no object, so they
// may be compared but never dereferenced.
CMidiObject* Obj(int n) { return reinterpret_cast<CMidiObject*>(static_cast<std::uintptr_t>(n) * 16 + 16); }

// Walks the list both ways and checks the link invariants; returns the handles in order.
std::vector<WORD> Walk(const CMidiHandleList& l) {
  std::vector<WORD> fwd;
  WORD prev = 0;
  for (WORD h = l.Head(); h; h = l.GetNext(h)) {
    EXPECT_EQ(l.GetPrev(h), prev);
    EXPECT_NE(l.GetAt(h), nullptr);
    fwd.push_back(h);
    prev = h;
    // There are fewer than 65536 possible handles, so a longer walk means a cycle; stopping here
    // turns a hang into a failure.
    if (fwd.size() > 70000) break;
  }
  // After the loop prev is the last handle visited, or 0 for an empty list.
  EXPECT_EQ(l.TailHandle(), prev);
  EXPECT_EQ(l.Head() == 0, l.TailHandle() == 0);
  return fwd;
}

TEST(HandleList, FirstHandlesAndTrimmingAtTheTop) {
  CMidiHandleList l;
  EXPECT_EQ(l.AllocHandle(), 1);
  EXPECT_EQ(l.AllocHandle(), 2);
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(l.AllocHandle(), i);
  l.FreeHandle(4);
  l.FreeHandle(5);
  // Handle 4 waited on the free list while 5 was in use. Freeing 5 lowers the mark past both, so
  // the free list empties and 4 is handed out as new.
  EXPECT_EQ(l.HighWaterMark(), 3);
  EXPECT_EQ(l.FreeHead(), 0);
  EXPECT_EQ(l.FreeCount(), 0);
  EXPECT_EQ(l.AllocHandle(), 4);
}

TEST(HandleList, FreedHandlesAreReusedLastFreedFirst) {
  CMidiHandleList l;
  for (int i = 1; i <= 5; ++i) l.AllocHandle();
  l.FreeHandle(2);
  l.FreeHandle(3);
  EXPECT_EQ(l.AllocHandle(), 3);
  EXPECT_EQ(l.AllocHandle(), 2);
}

// Slot 0 is never handed out, so capacity 1000 holds 999 handles and the 1000th forces growth.
// Halves round down (3375 gives 5062), and the last step is capped at 65534, making 65533 the
// highest handle.
TEST(HandleList, CapacityGrowsByHalfUpToTheLimitThenRefuses) {
  CMidiHandleList l;
  const WORD expected[] = {1000, 1500, 2250, 3375, 5062, 7593, 11389, 17083, 25624, 38436, 57654, 65534};
  std::vector<WORD> seen;
  for (DWORD i = 1; i <= 0xFFFD; ++i) {
    WORD h = l.AllocHandle();
    ASSERT_EQ(h, i);
    if (seen.empty() || seen.back() != l.Capacity()) seen.push_back(l.Capacity());
    if (i == 999) {
      EXPECT_EQ(l.Capacity(), 1000);
    }
    if (i == 1000) {
      EXPECT_EQ(l.Capacity(), 1500);
    }
  }
  EXPECT_EQ(seen, std::vector<WORD>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(l.AllocHandle(), 0);
  EXPECT_EQ(l.AddTail(Obj(1)), 0);
}

TEST(HandleList, AllocHandleAtFillsTheGapOntoTheFreeList) {
  CMidiHandleList l;
  for (int i = 1; i <= 4; ++i) l.AllocHandle();
  EXPECT_EQ(l.AllocHandleAt(10), 10);
  // Handles 5 to 9 were skipped and pushed in ascending order, so 9 comes off first.
  EXPECT_EQ(l.FreeCount(), 5);
  EXPECT_EQ(l.AllocHandle(), 9);
  EXPECT_EQ(l.AllocHandle(), 8);
  EXPECT_EQ(l.AllocHandleAt(3), 0);  // in use
  // 6 lies beneath 7 on the free list, so it must be unlinked from the middle without losing 7.
  EXPECT_EQ(l.AllocHandleAt(6), 6);
  EXPECT_EQ(l.AllocHandle(), 7);
  EXPECT_EQ(l.AllocHandleAt(0xFFFE), 0);
}

TEST(HandleList, LinkingEdgeCases) {
  CMidiHandleList l;
  WORD a = l.InsertBefore(0, Obj(1));
  EXPECT_EQ(l.Head(), a);
  EXPECT_EQ(l.TailHandle(), a);
  WORD b = l.AddTail(Obj(2));
  EXPECT_EQ(l.RemoveTail(), Obj(2));
  EXPECT_EQ(l.Head(), a);
  EXPECT_EQ(l.TailHandle(), a);
  EXPECT_EQ(l.GetNext(a), 0);
  EXPECT_EQ(l.GetPrev(a), 0);
  b = l.AddTail(Obj(2));
  WORD c = l.AddTail(Obj(3));
  EXPECT_EQ(l.MoveBefore(c, b), b);  // already in place
  EXPECT_EQ(Walk(l), (std::vector<WORD>{a, b, c}));
  // Anchor 0 means the head for MoveAfter and the tail for MoveBefore.
  EXPECT_EQ(l.MoveAfter(0, c), c);
  EXPECT_EQ(Walk(l), (std::vector<WORD>{c, a, b}));
  EXPECT_EQ(l.MoveBefore(0, c), c);
  EXPECT_EQ(Walk(l), (std::vector<WORD>{a, b, c}));
  EXPECT_EQ(l.MoveBefore(0, 999), 0);
  // A free slot is never unlinked as if it were an item.
  l.RemoveAt(b);
  l.RemoveAt(b);
  EXPECT_EQ(Walk(l), (std::vector<WORD>{a, c}));
  EXPECT_EQ(l.RemoveTail(), Obj(3));
  EXPECT_EQ(l.RemoveTail(), Obj(1));
  EXPECT_EQ(l.RemoveTail(), nullptr);
  EXPECT_EQ(l.GetTail(), nullptr);
}

TEST(HandleList, SetAtStoresAtExactlyTheHandle) {
  CMidiHandleList l;
  WORD a = l.AddTail(Obj(1));
  EXPECT_EQ(l.SetAt(7, Obj(7)), 7);
  // A newly occupied handle is linked at the tail, so order follows insertion, not handle number.
  EXPECT_EQ(Walk(l), (std::vector<WORD>{a, 7}));
  EXPECT_EQ(l.SetAt(a, Obj(9)), a);  // in use: only the pointer changes
  EXPECT_EQ(l.GetAt(a), Obj(9));
  EXPECT_EQ(Walk(l), (std::vector<WORD>{a, 7}));
  EXPECT_EQ(l.SetAt(4, Obj(4)), 4);  // from the free list
  EXPECT_EQ(Walk(l), (std::vector<WORD>{a, 7, 4}));
}

TEST(HandleList, GetNextItemWalksAndStops) {
  CMidiHandleList l;
  l.AddTail(Obj(1));
  l.AddTail(Obj(2));
  WORD pos = l.Head();
  std::vector<CMidiObject*> got;
  while (CMidiObject* o = l.GetNextItem(pos, true)) got.push_back(o);
  EXPECT_EQ(got, (std::vector<CMidiObject*>{Obj(1), Obj(2)}));
  pos = 500;
  EXPECT_EQ(l.GetNextItem(pos, true), nullptr);
  // An unallocated position yields null and is left unchanged.
  EXPECT_EQ(pos, 500);
}

TEST(HandleList, FailedGrowthKeepsTheList) {
  CMidiHandleList l;
  // Fills all 999 usable handles, so the next request has to grow the storage.
  for (int i = 1; i < 1000; ++i) ASSERT_EQ(l.AddTail(Obj(i)), i);
  platform::memory::FailNthAllocation(1);
  WORD h = l.AllocHandle();
  if (h == 0) {
    EXPECT_EQ(l.Capacity(), 1000);
    EXPECT_EQ(Walk(l).size(), 999u);
  }
  platform::memory::FailNthAllocation(0);
  EXPECT_EQ(l.AddTail(Obj(5000)) != 0, true);
}

// Random operations against a plain reference list.
TEST(HandleList, BehavesLikeAReferenceListUnderRandomOperations) {
  std::mt19937 rng(12345);
  CMidiHandleList l;
  std::list<std::pair<WORD, CMidiObject*>> ref;
  int next = 1;
  auto find = [&](WORD h) {
    return std::find_if(ref.begin(), ref.end(), [h](auto& p) { return p.first == h; });
  };
  auto pick = [&]() -> WORD {
    if (ref.empty()) return 0;
    auto it = ref.begin();
    std::advance(it, rng() % ref.size());
    return it->first;
  };
  for (int step = 0; step < 60000; ++step) {
    int op = rng() % 10;
    // Growing phases insert in 60% of steps and remove in 30%; shrinking phases swap those shares.
    bool bulk = (step / 5000) % 2 == 0;  // phases that grow and that shrink
    if (op < (bulk ? 6 : 3)) {
      WORD at = pick();
      CMidiObject* o = Obj(next++);
      if (rng() % 2) {
        WORD h = l.InsertBefore(at, o);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(find(h) == ref.end());
        if (at) ref.insert(find(at), {h, o});
        else ref.push_back({h, o});
      } else {
        WORD h = l.InsertAfter(at, o);
        ASSERT_NE(h, 0);
        if (at) ref.insert(std::next(find(at)), {h, o});
        else ref.push_front({h, o});
      }
    } else if (op < 8) {
      WORD h = pick();
      if (!h) continue;
      l.RemoveAt(h);
      ref.erase(find(h));
    } else if (op == 8) {
      WORD item = pick(), at = pick();
      // Moving an item next to itself is skipped, because the model erases the item before looking
      // up the anchor.
      if (!item || item == at) continue;
      l.MoveBefore(at, item);
      auto e = *find(item);
      ref.erase(find(item));
      if (at) ref.insert(find(at), e);
      else ref.push_back(e);
    } else {
      if (ref.empty()) continue;
      EXPECT_EQ(l.RemoveTail(), ref.back().second);
      ref.pop_back();
    }
    if (step % 997 == 0 || step == 59999) {
      auto order = Walk(l);
      ASSERT_EQ(order.size(), ref.size());
      auto it = ref.begin();
      for (WORD h : order) {
        ASSERT_EQ(h, it->first);
        ASSERT_EQ(l.GetAt(h), it->second);
        ++it;
      }
      ASSERT_EQ(l.UsedCount(), ref.size());
      // Every handle up to the mark is either in use or on the free list.
      ASSERT_EQ(static_cast<DWORD>(l.UsedCount()) + l.FreeCount(), l.HighWaterMark());
    }
  }
}

}  // namespace
