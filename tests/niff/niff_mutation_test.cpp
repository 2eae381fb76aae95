// A mutation campaign over valid files: whatever the bytes, the reader either loads the file or reports one
// failure, and reads nothing outside the file (the sanitizer build checks every access).
#include <gtest/gtest.h>

#include <random>

#include "niff/import/niff_reader.h"
#include "tests/niff/niff_bytes.h"
#include "tests/niff/niff_file_builder.h"
#include "tests/support/scripted_ui_agent.h"

using namespace niff_test;

namespace {

// Everything the importer may touch of a file.
std::size_t TouchEverything(CNiffReader& r) {
  // The total only gives the values read here a use, and the callers drop it. Masking with 1 turns
  // a signed value into 0 or 1, so a negative coordinate cannot wrap the sum.
  std::size_t seen = 0;
  for (int i = 0; i < r.GetPartCount(); ++i)
    seen +=
        r.GetPartName(i).size() + r.GetPartAbbreviation(i).size() + static_cast<std::size_t>(r.GetPartLastByte(i) & 1);
  for (int i = 0; i < r.GetFontCount(); ++i)
    seen += r.GetFontName(i).size() + static_cast<std::size_t>((r.GetFontSize(i) & 1) + (r.GetFontStyle(i) & 1));
  NiffFileInfo info;
  r.GetFileInfo(info);
  seen += static_cast<std::size_t>(info.nInfoCount);
  const int it = r.OpenIterator();
  // The selector -2 steps to the next page, system or staff and answers below 0 past the last. The
  // inner loops rely on a move to another page or system clearing what was selected below it, so
  // that they start again at the first element.
  while (r.SelectPage(it, -2) >= 0) {
    seen += static_cast<std::size_t>(r.GetPageSize(it).cx & 1);
    while (r.SelectSystem(it, -2) >= 0) {
      seen += r.GetSystemHeader(it) ? 1 : 0;
      while (r.SelectStaff(it, -2) >= 0) {
        seen += static_cast<std::size_t>(r.GetStaffRect(it).right & 1);
        for (NIFF_CHUNK c = r.NextObject(it, 1); c; c = r.NextObject(it, 1)) {
          NiffPoint p;
          seen += static_cast<std::size_t>(r.GetObjectPlacement(it, p));
          for (BYTE id : {BYTE{2}, BYTE{17}, BYTE{22}, BYTE{45}, BYTE{48}})
            if (NIFF_TAG t = r.FindObjectTag(it, id)) seen += CNiffReader::TagSize(t);
          // Chunks are asked for a text offset whatever their kind, so the offset may be any
          // number; GetString has to cope with one outside the string table.
          seen += r.GetString(r.GetChunkTextOffset(c)).size();
          int num, den, bpm;
          seen += r.GetTempo(c, num, den, bpm) ? 1 : 0;
          for (NIFF_CHUNK child = r.NextChild(c, nullptr); child; child = r.NextChild(c, child)) ++seen;
        }
      }
    }
  }
  r.CloseIterator(it);
  return seen;
}

// Three seeds that take different ways through Load: a plain file, one in the own form with a
// version that the plain form refuses, and one without staff heights, whose geometry must be
// estimated.
std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  seeds.push_back(BuildNiffFile(SimpleFile(2, 3)));
  FileDesc own = SimpleFile(1, 2);
  own.formType = kNiffFormOwn;
  own.version = "1.0";
  own.info = {{"ICOP", "c"}, {"IENG", "ab"}, {"ISFT", "VELMORA's TRELLOX 2"}, {"INAM", "Song"}};
  seeds.push_back(BuildNiffFile(own));
  FileDesc estimated;
  PageDesc page;
  for (int s = 0; s < 2; ++s) {
    StaffDesc st;
    st.height = false;
    st.slices = {{1, 100, 80}, {1, 700, 80, 1}, {1, 700, 80, 2}, {2, 50, 3}};
    st.stems = 1;
    page.systems.push_back(SystemDesc{{st, st}});
  }
  estimated.pages = {page, page};
  seeds.push_back(BuildNiffFile(estimated));
  return seeds;
}

TEST(NiffReaderMutations, TenThousandMutatedFilesLoadOrFailCleanly) {
  // Each seed with the offsets of its size fields and tag headers, where mutations hurt most.
  struct Seed {
    Bytes bytes;
    std::vector<std::size_t> sizeFields, tagFields;
  };
  std::vector<Seed> seeds;
  for (const Bytes& bytes : Seeds()) {
    Seed seed;
    seed.bytes = bytes;
    const WalkResult walk = WalkNiff(bytes);
    ASSERT_TRUE(walk.problems.empty()) << walk.problems.front();
    std::vector<const WalkNode*> nodes;
    CollectNodes(walk.root, nodes);
    for (const WalkNode* n : nodes) {
      // A chunk starts with its four-byte id, so the size field lies 4 bytes in. A tag starts with
      // its id byte and the size byte follows, so one stored offset serves both in case 2 below.
      seed.sizeFields.push_back(n->offset + 4);
      for (const WalkTag& t : n->tags) seed.tagFields.push_back(t.offset);
    }
    CNiffReader reader;
    kelvo::testing::AnswerAllUiAgent agent;
    CMemFile file(bytes);
    // A seed that did not load unchanged would make its mutants count as refused for a reason
    // unrelated to the mutation.
    ASSERT_TRUE(reader.Load(file, "seed.nif"));
    seeds.push_back(std::move(seed));
  }

  // The fixed seed repeats the same cases on each run with the same compiler and standard library;
  // how the distribution maps numbers is left to the library. pick(n) gives 0 to n - 1 and needs n
  // above 0.
  std::mt19937 rng(20261226);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::uint32_t interesting[] = {0,    1,    2,    3,     4,          5,          7,          8,         12,
                                       0x7f, 0x80, 0xff, 0x100, 0x7fffffff, 0x80000000, 0xfffffff0, 0xffffffff};
  int loaded = 0, refused = 0;
  for (int n = 0; n < 10000; ++n) {
    const std::size_t s = static_cast<std::size_t>(n) % seeds.size();
    const Seed& seed = seeds[s];
    Bytes b = seed.bytes;
    // The kind is drawn once per mutant and then repeated one to three times. Kinds 3 and 4 drop
    // or move bytes, so mixing them with 1 or 2 would make the seed's stored offsets point at
    // other bytes or past the end of b.
    const int kind = static_cast<int>(pick(6));
    const int repeats = 1 + static_cast<int>(pick(3));
    // Cutting can leave no bytes at all, and pick(0) has no valid range, so the loop stops there.
    for (int r = 0; r < repeats && !b.empty(); ++r) {
      switch (kind) {
        case 0:  // a random byte
          b[pick(b.size())] = static_cast<std::uint8_t>(pick(256));
          break;
        case 1: {  // a size field
          const std::size_t at = seed.sizeFields[pick(seed.sizeFields.size())];
          // The field is big-endian. The drift is -4 to 4 in unsigned arithmetic, so a size of 0
          // can become 0xfffffffc.
          const std::uint32_t current =
              std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
          // An interesting value, or the value near what it was (wrapping is intended).
          const std::uint32_t v =
              pick(2) ? interesting[pick(std::size(interesting))] : current + static_cast<std::uint32_t>(pick(9)) - 4u;
          const Bytes be = BE32(v);
          std::copy(be.begin(), be.end(), b.begin() + static_cast<long>(at));
          break;
        }
        case 2: {  // a tag's size or id
          if (seed.tagFields.empty()) break;
          const std::size_t at = seed.tagFields[pick(seed.tagFields.size())] + pick(2);
          b[at] = static_cast<std::uint8_t>(pick(2) ? pick(256) : b[at] + pick(5) - 2);
          break;
        }
        case 3:  // cut short
          b.resize(pick(b.size()));
          break;
        case 4: {  // bytes inserted
          const std::size_t at = pick(b.size());
          // Puts 1 to 9 copies of one byte before this position. The sizes in the file stay as
          // they were, so the chunks behind it no longer start where their parents' sizes imply.
          b.insert(b.begin() + static_cast<long>(at), 1 + pick(9), static_cast<std::uint8_t>(pick(256)));
          break;
        }
        default: {  // a run of bytes overwritten
          const std::size_t at = pick(b.size());
          for (std::size_t i = at; i < b.size() && i < at + 16; ++i) b[i] = static_cast<std::uint8_t>(pick(256));
          break;
        }
      }
    }
    CNiffReader reader;
    kelvo::testing::AnswerAllUiAgent agent;
    CMemFile file(b);
    const BOOL ok = reader.Load(file, "mutant.nif");
    if (ok) {
      ++loaded;
      ASSERT_EQ(agent.texts.size(), 0u) << "case " << n;
      TouchEverything(reader);
    } else {
      ++refused;
      ASSERT_EQ(agent.texts.size(), 1u) << "case " << n;
      ASSERT_GE(reader.GetLastCode(), -7) << "case " << n;
      ASSERT_LE(reader.GetLastCode(), -1) << "case " << n;
      // What a failed load leaves behind is still safe to look at.
      TouchEverything(reader);
    }
  }
  // Both outcomes occur, so the campaign reaches past the first checks.
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
