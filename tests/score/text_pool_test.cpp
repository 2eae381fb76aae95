// The stave text pool: entries and ids, deletion with renumbering, replacement, styles, and a random stress with
// growth in which every record's id keeps naming its own string.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "score/text_pool.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

// Drives the text pool of one stave and checks that records keep naming their strings. An id is a
// position in the pool, so deleting a string shifts the ids behind it, and the pool must rewrite
// the id in word 16 of the text records concerned. The tests therefore place records in the stave
// and read their ids back after a change instead of remembering them.
class TextPoolTest : public OneStaveScoreTest {
 protected:
  int TextRecord(int x, int id) {
    BYTE* r = InsertRecordAtX(score, 0, x, 20, REC_TEXT);
    if (!r) return -1;
    WrW(r, 16, id);
    // An offset is returned, not the pointer, because later insertions can move the stave's
    // memory. The insertion leaves the current position on the new record.
    return static_cast<int>(GetRecordOffset(score, 0));
  }
};

TEST_F(TextPoolTest, IdsSizesAndRenumbering) {
  CStaveTextPool pool(obj.get(), 0);
  // An entry takes four bytes besides its text and zero. An empty pool has size 4, so "abc" gets
  // id 4 and ends at 4 + 8 = 12, and "de" gets id 12 and ends at 19.
  EXPECT_EQ(pool.Add("abc"), 4);
  EXPECT_EQ(RdW(Stave(), stv::kPoolSize), 12);
  EXPECT_EQ(pool.Add("de"), 12);
  EXPECT_EQ(RdW(Stave(), stv::kPoolSize), 19);
  EXPECT_STREQ(pool.GetString(4), "abc");
  EXPECT_STREQ(pool.GetString(12), "de");
  const int rec = TextRecord(500, 12);
  ASSERT_GT(rec, 0);
  // Returns the bytes freed: 19 - 8 = 11 remain, and id 12 becomes 4.
  EXPECT_EQ(pool.Delete(4), 8);
  EXPECT_EQ(RdW(Stave() + stv::kRecords + rec, 16), 4);  // the record followed its string
  EXPECT_STREQ(pool.GetString(4), "de");
  EXPECT_EQ(pool.GetEntry(12), nullptr);
  EXPECT_EQ(RdW(Stave(), stv::kPoolSize), 11);
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
  EXPECT_EQ(pool.Delete(0), 0);
  EXPECT_EQ(pool.GetEntry(7), nullptr);  // not an entry
  CStaveTextPool bad(obj.get(), 4);
  EXPECT_EQ(bad.Add("x"), 0);
}

TEST_F(TextPoolTest, ReplaceAndStyles) {
  CStaveTextPool pool(obj.get(), 0);
  const int id = pool.Add("one");
  EXPECT_EQ(pool.SetStyle(id, 1), 1);
  EXPECT_EQ(pool.SetStyle(id, 2), 0);  // only two styles
  // Equal length keeps the id. The longer text below may get another one, so only the returned id
  // is used from there on, and the style goes with it.
  EXPECT_EQ(pool.Replace(id, "two"), id);
  EXPECT_STREQ(pool.GetString(id), "two");
  const int other = pool.Replace(id, "three");
  ASSERT_NE(other, 0);
  EXPECT_STREQ(pool.GetString(other), "three");
  EXPECT_EQ(pool.GetStyle(other, TRUE), 1);
  EXPECT_STREQ(pool.GetStyleRecord(other)->szName, "Lyric");
  EXPECT_EQ(pool.Replace(other, nullptr), 0);
  EXPECT_EQ(RdW(Stave(), stv::kPoolSize), 4);
}

TEST_F(TextPoolTest, CorruptEntriesAreNotUsed) {
  CStaveTextPool pool(obj.get(), 0);
  const int id = pool.Add("abc");
  BYTE* header = pool.GetEntry(id);
  ASSERT_NE(header, nullptr);
  WrW(header, 0, 400);  // a size reaching beyond the pool
  EXPECT_EQ(pool.GetEntry(id), nullptr);
  EXPECT_EQ(pool.GetString(id), nullptr);
  EXPECT_EQ(pool.Delete(id), 0);
  // The right size again, 4 + 3 + 1, so that only the missing zero can make the next lookup fail.
  // The text lies in front of its header.
  WrW(header, 0, 8);
  header[-1] = 'x';  // no terminating zero
  EXPECT_EQ(pool.GetString(id), nullptr);
}

TEST_F(TextPoolTest, RandomStressKeepsEveryIdOnItsOwnString) {
  CStaveTextPool pool(obj.get(), 0);
  std::mt19937 rng(5);
  std::map<int, std::string> expected;  // serial -> text
  int serial = 0;
  // Finds a record by the serial in word 18, since ids and offsets both change during the run. The
  // stave pointer is fetched anew on each call because growth can move it.
  auto findRecord = [&](int wanted) {
    BYTE* st = Stave();
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize])
      if (IsTag(st + stv::kRecords + off, "text") && RdW(st + stv::kRecords + off, 18) == wanted) return off;
    return -1;
  };
  for (int step = 0; step < 5000; ++step) {
    const int op = static_cast<int>(rng() % 3);
    // With fewer than three strings a step adds one, so replacing and deleting have something to
    // pick from.
    if (op == 0 || expected.size() < 3) {
      std::string text(1 + rng() % 40, static_cast<char>('a' + rng() % 26));
      const int id = pool.Add(text.c_str());
      if (id == 0) continue;  // the stave is at its largest size
      const int off = TextRecord(static_cast<int>(rng() % 2000), id);
      if (off < 0) {
        // No room for the record: the string goes out again, or the pool would hold one that no
        // record names.
        pool.Delete(id);
        continue;
      }
      WrW(Stave() + stv::kRecords + off, 18, ++serial);
      expected[serial] = text;
    } else {
      auto it = expected.begin();
      std::advance(it, static_cast<long>(rng() % expected.size()));
      const int off = findRecord(it->first);
      ASSERT_GE(off, 0);
      const int id = RdW(Stave() + stv::kRecords + off, 16);
      if (op == 1) {
        std::string text(1 + rng() % 40, static_cast<char>('A' + rng() % 26));
        const int fresh = pool.Replace(id, text.c_str());
        // On failure the old string must survive, so the expected text stays as it was.
        if (fresh == 0) continue;
        WrW(Stave() + stv::kRecords + findRecord(it->first), 16, fresh);
        it->second = text;
      } else {
        ASSERT_GT(pool.Delete(id), 0);
        // Looked up again, as deleting the string may have shifted the records.
        const int at = findRecord(it->first);
        SeekRecordOffset(score, 0, at);
        ASSERT_NE(DeleteStaveBytes(score, 0, 20), nullptr);
        expected.erase(it);
      }
    }
    if (step % 50 == 0 || step == 4999) {
      for (const auto& [key, text] : expected) {
        const int off = findRecord(key);
        ASSERT_GE(off, 0);
        const char* s = pool.GetString(RdW(Stave() + stv::kRecords + off, 16));
        ASSERT_NE(s, nullptr) << "step " << step;
        ASSERT_EQ(text, s) << "step " << step;
      }
      std::string why;
      ASSERT_TRUE(CheckStaveXOrder(Stave(), &why)) << why;
    }
  }
  EXPECT_GT(RdW(Stave(), stv::kCapacity), 1024);
}
