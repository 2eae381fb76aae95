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
  // A raw record of the type placed right after the record at offset in the stream (a tie after its note, a
  // slur start before a stem...); its offset.
  int InsertAfter(int offset, int type);
  // Appends a raw record after the one appended last on this stave (the first after the stave's start), with
  // its box when it has one; its offset. Go starts a new stave.
  int Append(int type, int left = 0, int top = 0, int right = 0, int bottom = 64);
  // Offsets of the records with the tag on row 0's stave, in stream order.
  std::vector<int> Offsets(const char* tag);
  // Sets a record's box.
  void SetBox(int offset, int left, int top, int right, int bottom);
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

  // Compares a listing with the reviewed golden file tests/niff/golden/<name>.txt (KELVO_UPDATE_GOLDEN=1 writes
  // it instead, for review).
  static void ExpectGolden(const std::string& name, const std::string& actual);

  ScoreWorkspace* ws = nullptr;
  ScoreRoot* score = nullptr;
  std::unique_ptr<CKVXScore> obj;
  kelvo::testing::TempDir dir;
  int m_nLast = 0;
};

}  // namespace niff_test
