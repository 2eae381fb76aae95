// Fixture of the NIFF export tests: a score built through the score model's calls, its export to a file in a
// fresh folder, and the niff-dump listing of what the project's reader loads from it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "niff/export/niff_writer.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/support/test_env.h"

namespace niff_test {

class NiffExportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the tree (see kelvo::testing::BuildScoreTree) and the score object; row 0 on the first stave.
  void Build(int scoreParts = 1, int pages = 1, int systems = 1, int staves = 1, int staveHeight = 64);
  void Go(int sp, int pg, int sy, int st);
  // A raw record of the type at x on row 0's stave, box {x, top, x + width, bottom}; its offset.
  int Put(int type, int x, int top = 0, int bottom = 64, int width = 20);
  BYTE* Rec(int offset);
  static void Set16(BYTE* r, int offset, int v);

  // Exports to out.nif in the folder; the result code.
  int Export(const std::string& name = "out.nif");
  // Exports, loads the file through CNiffReader (code 0 expected) and lists it.
  std::string Listing();
  std::vector<BYTE> ExportedBytes();
  // The lines below the n-th chunk line containing `what` (its subtree), each without the depth shift of that
  // chunk, i.e. as they stand; empty when there is none.
  static std::string Section(const std::string& listing, const std::string& what, int n = 0);
  // The object lines of the n-th staff (after its header, name text and opening tempo).
  std::string StaffObjects(int n = 0);

  ScoreWorkspace* ws = nullptr;
  ScoreRoot* score = nullptr;
  std::unique_ptr<CKVXScore> obj;
  kelvo::testing::TempDir dir;
};

}  // namespace niff_test
