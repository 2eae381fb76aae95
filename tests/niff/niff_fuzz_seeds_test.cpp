// The seeds of the NIFF reader's fuzzer (fuzz/seeds/fuzz_niff_reader) are small files written through the object
// model: each still loads, and each is the file its description gives today. Run with KELVO_UPDATE_GOLDEN=1 to
// write them again after a deliberate change to the writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "niff/import/niff_reader.h"
#include "platform/ui/ui_agent.h"
#include "tests/niff/niff_file_builder.h"
#include "tests/support/hex_fixture.h"

namespace {

using niff_test::Bytes;
using niff_test::FileDesc;

// Answers IDOK to any question put to the user interface, so a load that asks something goes on
// unattended. It keeps no state, which lets one instance serve the whole loop.
class OkAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question&) override {
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

struct Seed {
  const char* name;
  FileDesc desc;
  bool loads;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  seeds.push_back({"one_staff.nif", niff_test::SimpleFile(1, 1), true});
  seeds.push_back({"two_systems.nif", niff_test::SimpleFile(2, 3), true});
  FileDesc own = niff_test::SimpleFile(2, 2);
  own.formType = kNiffFormOwn;
  seeds.push_back({"own_dialect.nif", own, true});
  // These staff headers lack the width tag, so the file leaves the width unstated. The slices run
  // from a measure start at x 100 to another at x 900, which also carries ending 1.
  FileDesc estimated = niff_test::SimpleFile(2, 2);
  for (auto& system : estimated.pages[0].systems)
    for (auto& staff : system.staves) {
      staff.width = false;
      staff.slices = {{1, 100, 80}, {2, 50, 0}, {1, 900, 81, 1}};
      staff.stems = 2;
    }
  seeds.push_back({"estimated_staves.nif", estimated, true});
  FileDesc pages = niff_test::SimpleFile(1, 2);
  // The standard lets push_back take an element of the same vector. The new page is a full copy,
  // so turning it to 3300 by 2550 leaves page 0 upright.
  pages.pages.push_back(pages.pages[0]);
  pages.pages[1].w = 3300;
  pages.pages[1].h = 2550;
  pages.parts.push_back({"Violin", "Vl."});
  seeds.push_back({"two_pages_two_parts.nif", pages, true});
  return seeds;
}

// The path is built from this source's own directory, two levels below the root. If __FILE__ holds
// no slash, npos + 1 wraps to 0, the prefix is empty and the path is relative to the working
// directory.
std::string SeedPath(const std::string& name) {
  std::string here = __FILE__;
  here = here.substr(0, here.find_last_of('/') + 1);
  return here + "../../fuzz/seeds/fuzz_niff_reader/" + name;
}

TEST(NiffFuzzSeeds, EachSeedIsTheWritersFileAndLoadsAsExpected) {
  OkAgent agent;
  platform::ui::UiAgent* previous = platform::ui::SetUiAgent(&agent);
  for (const Seed& s : Seeds()) {
    SCOPED_TRACE(s.name);
    const Bytes bytes = niff_test::BuildNiffFile(s.desc);
    // The stream closes at the end of this block, so in an update run the read below sees the
    // complete new file.
    if (std::getenv("KELVO_UPDATE_GOLDEN")) {
      std::ofstream out(SeedPath(s.name), std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream in(SeedPath(s.name), std::ios::binary);
    ASSERT_TRUE(in) << SeedPath(s.name);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, bytes);
    CMemFile file(std::vector<BYTE>(committed.begin(), committed.end()));
    CNiffReader reader;
    EXPECT_EQ(reader.Load(file, "seed.nif") != FALSE, s.loads) << reader.GetLastCode();
  }
  platform::ui::SetUiAgent(previous);
}

}  // namespace
