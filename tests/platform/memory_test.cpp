/*
 * Exercises the Global memory calls: zero filling, lock counts, reallocation in place of a handle,
 * the copying reallocation, failures and freeing. A test holds an HGLOBAL and locks it to reach
 * the bytes; after a reallocation it has to lock again, since the block may have moved. The
 * fixture notes the number of live blocks beforehand and compares it afterwards, so a test must
 * free what it allocates. FailNthAllocation arms a failure, and debug mode makes a reallocation
 * move the block so that stale pointers show up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory/global_memory.h"

namespace {

namespace mem = platform::memory;

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { m_base = mem::LiveBlockCount(); }
  void TearDown() override {
    // Disarmed first, so that a failure a test armed but did not use up cannot hit the test after
    // it.
    mem::FailNthAllocation(0);
    EXPECT_EQ(mem::LiveBlockCount(), m_base) << "blocks leaked by the test";
  }
  std::size_t m_base = 0;
};

TEST_F(MemoryTest, AllocationIsZeroFilledAndLocksAreCounted) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, 0u);
  auto* p = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalLockCount(h), 2);
  // The low byte of the flags is the lock count.
  EXPECT_EQ(GlobalFlags(h) & 0xff, 2u);
  // The result says whether the block is still locked: from 2 to 1 it is true, from 1 to 0 false.
  // False is no failure here.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalLockCount(h), 0);
  EXPECT_EQ(GlobalSize(h), 100u);
  // GlobalFree returns 0 on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_FALSE(GlobalIsValid(h));
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h) << "freeing an unknown handle fails";
}

// A block freed right after it was locked is gone for the next lookup, and the block after it answers for itself.
TEST_F(MemoryTest, AFreedBlockIsGoneForTheLookupAfterIt) {
  HGLOBAL a = GlobalAlloc(GHND, 8);
  // The sizes differ, so an answer taken from the wrong block would be seen.
  HGLOBAL b = GlobalAlloc(GHND, 16);
  ASSERT_NE(GlobalLock(a), nullptr);
  GlobalUnlock(a);
  EXPECT_EQ(GlobalFree(a), 0u);
  EXPECT_EQ(GlobalLock(a), nullptr);
  EXPECT_EQ(GlobalSize(a), 0u);
  EXPECT_EQ(GlobalFree(a), a);
  EXPECT_EQ(GlobalSize(b), 16u);
  EXPECT_EQ(GlobalFree(b), 0u);
  EXPECT_EQ(GlobalSize(b), 0u);
}

TEST_F(MemoryTest, ReallocationKeepsContentsAndZeroFillsGrowth) {
  // The same contract has to hold whether or not debug mode moves the block.
  for (bool debug : {false, true}) {
    mem::SetDebugMode(debug);
    HGLOBAL h = GlobalAlloc(GHND, 8);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    std::memset(p, 0xAB, 8);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 1024, GMEM_MOVEABLE), h) << "the handle survives reallocation";
    p = static_cast<BYTE*>(GlobalLock(h));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xAB);
    for (int i = 8; i < 1024; ++i) ASSERT_EQ(p[i], 0) << "growth byte " << i;
    GlobalUnlock(h);
    // Shrinking and growing again must not bring old bytes back.
    ASSERT_EQ(GlobalReAlloc(h, 4, GMEM_MOVEABLE), h);
    ASSERT_EQ(GlobalReAlloc(h, 8, GMEM_MOVEABLE), h);
    p = static_cast<BYTE*>(GlobalLock(h));
    // Byte 3 is the last of the four that were kept. Byte 4 held 0xAB before the block shrank and
    // must come back as 0.
    EXPECT_EQ(p[3], 0xAB);
    EXPECT_EQ(p[4], 0);
    GlobalUnlock(h);
    GlobalFree(h);
  }
  mem::SetDebugMode(false);
}

TEST_F(MemoryTest, FailuresLeaveTheBlockAsItWas) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  // Armed with 1, the very next allocation fails, and growing a block counts as one.
  mem::FailNthAllocation(1);
  EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE), 0u);
  EXPECT_EQ(GlobalSize(h), 16u);
  mem::FailNthAllocation(2);
  HGLOBAL first = GlobalAlloc(GHND, 1);
  EXPECT_NE(first, 0u) << "first allocation after arming still succeeds";
  EXPECT_EQ(GlobalAlloc(GHND, 1), 0u) << "second one fails";
  EXPECT_EQ(GlobalAlloc(GHND, kMaxGlobalBlockBytes + 1), 0u) << "absurd sizes fail like an exhausted heap";
  GlobalFree(first);
  GlobalFree(h);
}

TEST_F(MemoryTest, ReAllocCopyGivesANewBlockAndLeavesTheOldOneToTheCaller) {
  HGLOBAL h = GlobalAlloc(GHND, 6);
  std::memcpy(GlobalLock(h), "abcdef", 6);
  GlobalUnlock(h);
  // The source is six bytes long. Asking for 6 returns the same handle, 10 gives a new block with
  // four zero bytes after the text, and 3 gives a new block with the text cut.
  struct Case {
    DWORD size;
    const char* expect;  // first bytes of the new block
    bool same;
  } cases[] = {{6, "abcdef", true}, {10, "abcdef\0\0\0\0", false}, {3, "abc", false}};
  for (const auto& c : cases) {
    HGLOBAL n = GlobalReAllocCopy(h, c.size, GHND);
    ASSERT_NE(n, 0u);
    EXPECT_EQ(n == h, c.same) << c.size;
    EXPECT_EQ(GlobalSize(n), c.size);
    EXPECT_EQ(std::memcmp(GlobalLock(n), c.expect, c.size), 0) << c.size;
    GlobalUnlock(n);
    EXPECT_TRUE(GlobalIsValid(h)) << "the old block stays with the caller";
    EXPECT_EQ(GlobalLockCount(h), 0);
    // When the size is unchanged n is h itself, and freeing it would take the source away from the
    // remaining cases.
    if (n != h) GlobalFree(n);
  }
  mem::FailNthAllocation(1);
  EXPECT_EQ(GlobalReAllocCopy(h, 100, GHND), 0u);
  EXPECT_EQ(GlobalSize(h), 6u);
  EXPECT_EQ(GlobalReAllocCopy(0xdeadbeef, 4, GHND), 0u);
  GlobalFree(h);
}

TEST_F(MemoryTest, LiveBlockCountReturnsToZeroAfterATreeIsBuiltAndFreed) {
  // A parent block holding the handles of its children, as the score tree keeps them.
  HGLOBAL root = GlobalAlloc(GHND, 8 * sizeof(HGLOBAL));
  auto* kids = static_cast<HGLOBAL*>(GlobalLock(root));
  for (int i = 0; i < 8; ++i) {
    kids[i] = GlobalAlloc(GHND, 64);
    // Three steps of 1024 take a child from 64 to 3136 bytes. The result can be ignored because
    // the handle in the parent stays the same.
    for (int k = 0; k < 3; ++k) GlobalReAlloc(kids[i], GlobalSize(kids[i]) + 1024, GMEM_MOVEABLE);
  }
  // One parent and eight children make nine; reallocations add no blocks.
  EXPECT_EQ(mem::LiveBlockCount(), m_base + 9);
  // The child handles live in the parent's memory, so the children go first, while the parent is
  // still locked.
  for (int i = 0; i < 8; ++i) GlobalFree(kids[i]);
  GlobalUnlock(root);
  GlobalFree(root);
  EXPECT_EQ(mem::LiveBlockCount(), m_base);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(MemoryTest, DebugModeLetsTheSanitizerCatchAPointerKeptAcrossReallocation) {
  mem::SetDebugMode(true);
  HGLOBAL h = GlobalAlloc(GHND, 64);
  // Volatile keeps the compiler from dropping the read below, whose value is not used.
  volatile BYTE* stale = static_cast<BYTE*>(GlobalLock(h));
  GlobalReAlloc(h, 128, GMEM_MOVEABLE);
  // The read runs in a child process, which the sanitizer ends; the test itself goes on and frees
  // the block.
  EXPECT_DEATH({ (void)stale[0]; }, "heap-use-after-free");
  GlobalUnlock(h);
  GlobalFree(h);
}
#else
TEST_F(MemoryTest, DebugModePoisonsWhatAMovedBlockLeft) {
  mem::SetDebugMode(true);
  HGLOBAL h = GlobalAlloc(GHND, 64);
  auto* stale = static_cast<BYTE*>(GlobalLock(h));
  stale[0] = 7;
  GlobalReAlloc(h, 128, GMEM_MOVEABLE);
  auto* moved = static_cast<BYTE*>(GlobalLock(h));
  EXPECT_NE(moved, stale) << "debug mode moves the block on every reallocation";
  EXPECT_EQ(moved[0], 7);
  // The old memory is kept in quarantine, poisoned, so the stale read is defined and shows the poison.
  EXPECT_EQ(stale[0], mem::kPoisonByte);
  EXPECT_EQ(stale[63], mem::kPoisonByte);
  // Two locks were taken, one before the move and one after it, so two unlocks are needed.
  GlobalUnlock(h);
  GlobalUnlock(h);
  GlobalFree(h);
  mem::SetDebugMode(false);
}
#endif

}  // namespace
