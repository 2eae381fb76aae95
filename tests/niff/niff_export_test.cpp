// The NIFF export driver: file layout, setup section, page/system/staff headers, groupings, result codes.
#include <gtest/gtest.h>

#include <cstring>

#include "niff/import/niff_reader.h"
#include "score/note_entry.h"
#include "tests/niff/niff_bytes.h"
#include "tests/niff/niff_export_fixture.h"

namespace niff_test {
namespace {

TEST_F(NiffExportTest, Smoke) {
  Build(1, 1, 1, 2);
  ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  std::cout << Listing();
}

}  // namespace
}  // namespace niff_test
