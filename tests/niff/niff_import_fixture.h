// Fixture of the NIFF import tests: a fresh score as a new document holds it, a recording stand-in for the
// score-to-MIDI converter, files built by the test builder or by the project's writer, and the records the import
// leaves on each stave.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "niff/import/niff_importer.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/niff/niff_bytes.h"
#include "tests/niff/niff_file_builder.h"
#include "tests/support/test_env.h"

namespace niff_test {

// What the importer asked of the converter, in order: "off", "on", "stave p/s/t".
std::vector<std::string>& ConverterCalls();

class NiffImportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the bytes to a file of the folder and imports it into the fresh score.
  BOOL ImportBytes(const Bytes& bytes, const std::string& name = "in.nif");
  BOOL ImportFile(const FileDesc& desc) { return ImportBytes(BuildNiffFile(desc)); }
  // Row 0 onto the stave of the first score part (the import's).
  void Go(int page, int system, int stave);
  // Offsets of the records with the tag on row 0's stave, in stream order.
  std::vector<int> Offsets(const char* tag);
  BYTE* Rec(int offset);
  CStaveList* PartList();
  int ScoreParts();

  ScoreWorkspace* ws = nullptr;
  ScoreRoot* score = nullptr;
  std::unique_ptr<CKVXScore> obj;
  kelvo::testing::TempDir dir;
};

// A file of one page, one system of `staves` staves, each with the objects the hook adds.
FileDesc OneSystem(int staves, const std::function<void(CNiffForm&, CNiffStringTable&)>& objects = nullptr);

}  // namespace niff_test
